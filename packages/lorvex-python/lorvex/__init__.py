"""lorvex: a native engine for the DataWeave data-transformation language."""

from ._lorvex_native import NativeDataWeaveRuntime

__all__ = ["NativeDataWeaveRuntime"]
