"""The legacy runtime seam.

lorvex ships only the native engine. This stand-in re-runs a call on the
native engine with the fallback off, so a caller who keeps the default
fallback still sees the native engine's own exception for a failed run.
"""

from typing import Any


class DataWeaveEvaluationError(Exception):
    """A script failed to evaluate."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message

    def __str__(self) -> str:
        return self.message


class DataWeaveRuntime:
    """Stands in for the pure-Python engine, which lorvex does not include."""

    def __init__(self, *, enable_module_imports: bool = True) -> None:
        self.enable_module_imports = enable_module_imports

    def execute(self, script_source: str, payload: Any, **kwargs: Any) -> Any:
        from ._lorvex_native import NativeDataWeaveRuntime

        native = NativeDataWeaveRuntime(allow_legacy_fallback=False)
        try:
            return native.execute(script_source, payload, **kwargs)
        except NotImplementedError as refused:
            if native.last_execution_engine() != "native-unsupported":
                raise
            raise NotImplementedError(
                "This DataWeave feature needs the pure-Python legacy runtime, "
                "which lorvex does not include"
            ) from refused
