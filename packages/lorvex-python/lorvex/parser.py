"""Exceptions of the script parser."""


class ParseError(Exception):
    """Malformed DataWeave; the message ends with the line and column."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message

    def __str__(self) -> str:
        return self.message
