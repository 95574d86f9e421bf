"""The native engine: one class, `NativeDataWeaveRuntime`."""

import datetime
from typing import Any, Final, Literal, TypeAlias, overload

from .formats import DWObject

EngineTag = Literal["not-run", "native-core", "python-legacy", "native-unsupported", "unknown"]
CapabilityTag = Literal[
    "native-core-evaluator",
    "workspace-source-backed",
    "wasm-package",
    "dw-value-model",
    "script-boundary-parser",
]
PayloadFormat = Literal[
    "json",
    "application/json",
    "yml",
    "yaml",
    "text/yaml",
    "text/x-yaml",
    "application/yaml",
    "application/x-yaml",
    "xml",
    "text/xml",
    "application/xml",
    "csv",
    "text/csv",
    "application/csv",
    "md",
    "markdown",
    "text/markdown",
    "text/x-markdown",
]

# What an unrendered result is made of: JSON's kinds plus bytes, dates and
# times, and DWObject for an object whose keys repeat.
DataWeaveValue: TypeAlias = (
    None
    | bool
    | int
    | float
    | str
    | bytes
    | datetime.date
    | datetime.time
    | datetime.datetime
    | DWObject
    | list[Any]
    | dict[str, Any]
)

class InternalFault(BaseException):
    """A fault inside the native engine (not an error in the script)."""

class NativeDataWeaveRuntime:
    """Runs DataWeave scripts natively.

    Calls the native engine does not serve go to the legacy runtime unless
    `allow_legacy_fallback` is False; then they raise NotImplementedError,
    whose message says what was refused. The package's own legacy runtime
    is a stand-in that runs nothing: with it, a failed run raises its own
    exception at once and a declined call raises that NotImplementedError.

    Each run is bounded in the values it builds and visits: `max_values`
    (a positive int, 16,000,000 by default) plus 8 for every value of the
    payload and vars as read; past it the run raises DataWeaveEvaluationError.
    """

    def __init__(
        self,
        *,
        enable_module_imports: bool = True,
        allow_legacy_fallback: bool = True,
        max_values: int = 16_000_000,
    ) -> None:
        """`allow_legacy_fallback=False` makes a declined call say "native-unsupported"
        in `last_execution_engine()`; `enable_module_imports` is handed to the
        legacy runtime; `max_values` sets the fixed part of each run's bound.
        TypeError for an argument of the wrong type, ValueError for a
        `max_values` below 1."""
    @overload
    def execute(
        self,
        script_source: str,
        payload: object,
        vars: object = None,
        *,
        payload_format: PayloadFormat | None = None,
        payload_format_options: dict[str, Any] | None = None,
        render_output: Literal[True] = True,
    ) -> Any:
        """Runs the script on the payload.

        With an output directive that renders (JSON, YAML, XML, CSV, Markdown,
        plain text) the result is the rendered str; otherwise, or without a
        directive, Python objects: dict, list, str, int, float, bool, None,
        bytes, datetime values and DWObject for repeated keys.

        Raises ParseError for malformed scripts and DataWeaveEvaluationError
        for scripts that fail; NotImplementedError, naming what it refused,
        for a call the engine does not serve; KeyboardInterrupt (or a signal
        handler's own exception) stops a run under way.
        """

    @overload
    def execute(
        self,
        script_source: str,
        payload: object,
        vars: object = None,
        *,
        payload_format: PayloadFormat | None = None,
        payload_format_options: dict[str, Any] | None = None,
        render_output: Literal[False],
    ) -> DataWeaveValue:
        """Runs the script and returns its value as Python objects, unrendered."""

    @overload
    def execute(
        self,
        script_source: str,
        payload: object,
        vars: object = None,
        *,
        payload_format: PayloadFormat | None = None,
        payload_format_options: dict[str, Any] | None = None,
        render_output: bool = True,
    ) -> Any: ...
    def capabilities(self) -> list[CapabilityTag]:
        """The fixed list of the engine's capability tags."""

    def last_execution_engine(self) -> EngineTag:
        """Which engine served the last `execute` call."""

    def execute_smoke_json(self, script_source: str, payload_json: str) -> str:
        """Runs the script on a JSON text payload; returns the unrendered result as compact JSON text."""

    def infer_type_descriptor(self, script_source: str, payload: object = None, vars: object = None) -> dict[str, Any]:
        """The type descriptor the engine infers for the script's result."""

__all__: Final = ["InternalFault", "NativeDataWeaveRuntime"]
