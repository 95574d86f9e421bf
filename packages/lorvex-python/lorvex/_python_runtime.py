"""The legacy runtime seam.

lorvex ships only the native engine. `DataWeaveRuntime` is where a
pure-Python engine would plug in; the package's own `StandInRuntime` runs
nothing. The native runtime knows it and never asks it: a failed run raises
its own exception at once, and a call the native engine declines raises
NotImplementedError saying what was declined.
"""

from typing import Any


class DataWeaveEvaluationError(Exception):
    """A script failed to evaluate."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message

    def __str__(self) -> str:
        return self.message


class StandInRuntime:
    """Stands in for the pure-Python engine, which lorvex does not include."""

    def __init__(self, *, enable_module_imports: bool = True) -> None:
        self.enable_module_imports = enable_module_imports

    def execute(self, script_source: str, payload: Any, **kwargs: Any) -> Any:
        raise NotImplementedError(
            "This DataWeave feature needs the pure-Python legacy runtime, "
            "which lorvex does not include"
        )


DataWeaveRuntime = StandInRuntime
