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


class DataError(VelmoraError, ValueError):
    """Data that the chart would show wrongly or not at all; the message names the row and the fix.
    Raised before anything is sent."""


class VelmoraWarning(UserWarning):
    """A problem the page reported (a WARN or ERROR log line of the page, a script error)."""
