# SPDX-License-Identifier: MIT
"""The sandbox stand-in for the microblogging service, run with
`python3 -m sandbox.service` from the project root."""
