"""Self-tests of the sandbox service."""
