# SPDX-License-Identifier: MIT
"""Self-tests of the sandbox service."""
