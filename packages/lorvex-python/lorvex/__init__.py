"""lorvex: a native engine for the DataWeave data-transformation language."""

from importlib.metadata import PackageNotFoundError, version

# The hooks the native conversion calls come in with the package: imported
# first by a call, a signal handler's call during that import would find the
# module half made.
from . import _native_bridge  # noqa: F401
from ._lorvex_native import InternalFault, NativeDataWeaveRuntime
from ._python_runtime import DataWeaveEvaluationError
from .formats import DWObject
from .parser import ParseError

try:
    __version__ = version("lorvex")
except PackageNotFoundError:  # run from a build tree, not installed
    __version__ = "0+unknown"

__all__ = [
    "DWObject",
    "DataWeaveEvaluationError",
    "InternalFault",
    "NativeDataWeaveRuntime",
    "ParseError",
    "__version__",
]
