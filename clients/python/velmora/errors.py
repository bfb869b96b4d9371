"""Exceptions raised by the client."""


class VelmoraError(Exception):
    """Velmora could not be started or driven."""


class VelmoraClosed(VelmoraError):
    """The Velmora process has ended (its window was closed, it was stopped, or it died)."""

    def __init__(self, message: str, returncode=None):
        super().__init__(message)
        self.returncode = returncode


class VelmoraTimeout(VelmoraError, TimeoutError):
    """Velmora did not answer in time."""
