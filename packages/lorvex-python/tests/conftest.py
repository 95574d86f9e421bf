import pytest

import lorvex._python_runtime as python_runtime
from lorvex import NativeDataWeaveRuntime

# Ends a refusal's message when the fallback is off; what comes before names what was refused.
REFUSAL_TAIL = " (legacy fallback is disabled)"
UNSUPPORTED_PREFIX = "Native evaluator does not yet support this DataWeave feature: "


def nested_lists(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


class RecordingLegacyRuntime:
    """Stands in for the legacy runtime: records each call, returns or raises."""

    instances = []

    def __init__(self, *, enable_module_imports=True):
        self.enable_module_imports = enable_module_imports
        self.calls = []
        self.outcome = ("return", "legacy result")
        RecordingLegacyRuntime.instances.append(self)

    def execute(self, script_source, payload, **kwargs):
        self.calls.append((script_source, payload, kwargs))
        kind, value = self.outcome
        if kind == "raise":
            raise value
        return value


@pytest.fixture
def legacy(monkeypatch):
    """Builds runtimes whose legacy runtime is a RecordingLegacyRuntime."""
    RecordingLegacyRuntime.instances = []
    monkeypatch.setattr(python_runtime, "DataWeaveRuntime", RecordingLegacyRuntime)

    def make(**flags):
        runtime = NativeDataWeaveRuntime(**flags)
        recorder = RecordingLegacyRuntime.instances[-1] if flags.get("allow_legacy_fallback", True) else None
        return runtime, recorder

    return make


@pytest.fixture
def strict():
    return NativeDataWeaveRuntime(allow_legacy_fallback=False)
