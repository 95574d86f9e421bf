import glob
import inspect
import os
import pydoc
import shutil
import subprocess
import sys
import weakref

import pytest

import lorvex
import lorvex._python_runtime as python_runtime
from lorvex import NativeDataWeaveRuntime

from conftest import RecordingLegacyRuntime

CAPABILITIES = [
    "native-core-evaluator",
    "workspace-source-backed",
    "wasm-package",
    "dw-value-model",
    "script-boundary-parser",
]

STAGED_PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(lorvex.__file__)))


def test_new_instance_has_not_run():
    runtime = NativeDataWeaveRuntime()
    assert runtime.last_execution_engine() == "not-run"


def test_capabilities_are_equal_but_distinct_lists():
    runtime = NativeDataWeaveRuntime()
    first, second = runtime.capabilities(), runtime.capabilities()
    assert first == second == CAPABILITIES
    assert first is not second
    first.append("changed")
    assert runtime.capabilities() == CAPABILITIES


def test_legacy_runtime_gets_enable_module_imports(legacy):
    for flag in (True, False):
        _, recorder = legacy(enable_module_imports=flag)
        assert recorder.enable_module_imports is flag


def test_without_fallback_nothing_is_imported(monkeypatch):
    monkeypatch.setitem(sys.modules, "lorvex._python_runtime", None)
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, enable_module_imports=True)
    assert runtime.last_execution_engine() == "not-run"


def test_missing_legacy_module_fails_the_constructor(monkeypatch):
    monkeypatch.setitem(sys.modules, "lorvex._python_runtime", None)
    with pytest.raises(ImportError):
        NativeDataWeaveRuntime()
    with pytest.raises(ImportError):
        NativeDataWeaveRuntime(allow_legacy_fallback=True)


def test_missing_legacy_class_fails_the_constructor(monkeypatch):
    monkeypatch.delattr(python_runtime, "DataWeaveRuntime")
    with pytest.raises(AttributeError):
        NativeDataWeaveRuntime()


def test_legacy_constructor_error_propagates(monkeypatch):
    class Broken:
        def __init__(self, **kwargs):
            raise RuntimeError("legacy constructor failed")

    monkeypatch.setattr(python_runtime, "DataWeaveRuntime", Broken)
    with pytest.raises(RuntimeError, match="legacy constructor failed"):
        NativeDataWeaveRuntime()


def test_numpy_style_bool_is_accepted():
    numpy_bool = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: False})
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=numpy_bool())
    with pytest.raises(NotImplementedError, match="legacy fallback is disabled"):
        runtime.execute("output csv\n---\npayload", 1)


def test_subclassing_is_refused():
    with pytest.raises(TypeError):
        type("Sub", (NativeDataWeaveRuntime,), {})


def test_instances_have_no_dict_and_no_weakref():
    runtime = NativeDataWeaveRuntime()
    with pytest.raises(AttributeError):
        runtime.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(runtime)


def test_class_is_qualified_under_its_module():
    assert NativeDataWeaveRuntime.__module__ == "lorvex._lorvex_native"
    assert NativeDataWeaveRuntime.__name__ == "NativeDataWeaveRuntime"
    assert NativeDataWeaveRuntime.__qualname__ == "NativeDataWeaveRuntime"
    assert repr(NativeDataWeaveRuntime) == "<class 'lorvex._lorvex_native.NativeDataWeaveRuntime'>"
    assert "in module lorvex._lorvex_native" in pydoc.render_doc(NativeDataWeaveRuntime, renderer=pydoc.plaintext)


def test_module_exports_the_class_and_the_fault():
    native = sys.modules["lorvex._lorvex_native"]
    public = [name for name in vars(native) if not name.startswith("__")]
    assert public == ["NativeDataWeaveRuntime", "InternalFault"]
    assert native.__doc__ == ""


def test_internal_fault_is_importable_before_any_fault():
    from lorvex import InternalFault
    from lorvex._lorvex_native import InternalFault as native_fault

    assert InternalFault is native_fault
    assert InternalFault.__bases__ == (BaseException,)
    assert "InternalFault" in lorvex.__all__
    # A fault is no ordinary error: `except Exception` does not catch it.
    assert not issubclass(InternalFault, Exception)


@pytest.mark.parametrize(
    "member, signature",
    [
        ("execute", "($self, script_source, payload, vars=None, *, payload_format=None, "
                    "payload_format_options=None, render_output=True)"),
        ("capabilities", "($self)"),
        ("last_execution_engine", "($self)"),
        ("execute_smoke_json", "($self, script_source, payload_json)"),
        ("infer_type_descriptor", "($self, script_source, payload=None, vars=None)"),
    ],
)
def test_method_text_signatures(member, signature):
    method = getattr(NativeDataWeaveRuntime, member)
    assert method.__text_signature__ == signature


@pytest.mark.parametrize(
    "member, parameters, returns, raises",
    [
        ("execute", ["script_source", "payload", "vars", "payload_format", "payload_format_options",
                     "render_output"], "Returns", ["ParseError", "DataWeaveEvaluationError",
                                                   "NotImplementedError", "TypeError", "InternalFault"]),
        ("capabilities", [], "Return", ["TypeError"]),
        ("last_execution_engine", [], "Return", ["TypeError"]),
        ("execute_smoke_json", ["script_source", "payload_json"], "return", ["ValueError", "NotImplementedError"]),
        ("infer_type_descriptor", ["script_source", "payload", "vars"], "Returns", ["NotImplementedError"]),
        (None, ["enable_module_imports", "allow_legacy_fallback"], None, ["TypeError"]),
    ],
)
def test_help_documents_parameters_result_and_errors(member, parameters, returns, raises):
    target = getattr(NativeDataWeaveRuntime, member) if member else NativeDataWeaveRuntime
    text = pydoc.render_doc(target, renderer=pydoc.plaintext)
    for name in parameters:
        assert f"{name}:" in text, name
    if returns:
        assert returns in text
    assert "Raises " in text and all(name in text for name in raises)


def test_class_text_signature():
    assert str(inspect.signature(NativeDataWeaveRuntime)) == (
        "(*, enable_module_imports=True, allow_legacy_fallback=True, max_values=16000000)"
    )


def test_method_table_order():
    names = [n for n in vars(NativeDataWeaveRuntime) if not n.startswith("__")]
    assert names == [
        "execute",
        "capabilities",
        "last_execution_engine",
        "execute_smoke_json",
        "infer_type_descriptor",
    ]


R = "NativeDataWeaveRuntime"
BAD_ARGUMENTS = [
    # constructor
    ("__new__", (True,), {}, f"{R}.__new__() takes 0 positional arguments but 1 was given"),
    ("__new__", (1, 2), {}, f"{R}.__new__() takes 0 positional arguments but 2 were given"),
    ("__new__", (), {"fallback": True}, f"{R}.__new__() got an unexpected keyword argument 'fallback'"),
    ("__new__", (), {"enable_module_imports": 1},
     "argument 'enable_module_imports': 'int' object cannot be converted to 'bool'"),
    ("__new__", (), {"allow_legacy_fallback": None},
     "argument 'allow_legacy_fallback': 'NoneType' object cannot be converted to 'bool'"),
    ("__new__", (), {"allow_legacy_fallback": 0},
     "argument 'allow_legacy_fallback': 'int' object cannot be converted to 'bool'"),
    ("__new__", (), {"max_values": True}, "argument 'max_values': 'bool' object cannot be converted to 'int'"),
    ("__new__", (), {"max_values": 1.5e6}, "argument 'max_values': 'float' object cannot be converted to 'int'"),
    ("__new__", (), {"max_values": "10"}, "argument 'max_values': 'str' object cannot be converted to 'int'"),
    # execute
    ("execute", (), {}, f"{R}.execute() missing 2 required positional arguments: 'script_source' and 'payload'"),
    ("execute", ("s",), {}, f"{R}.execute() missing 1 required positional argument: 'payload'"),
    ("execute", ("s", 1, None, "json"), {},
     f"{R}.execute() takes from 2 to 3 positional arguments but 4 were given"),
    ("execute", ("s", 1), {"script_source": "t"}, f"{R}.execute() got multiple values for argument 'script_source'"),
    ("execute", ("s", 1), {"format": "json"}, f"{R}.execute() got an unexpected keyword argument 'format'"),
    ("execute", (b"s", 1), {}, "argument 'script_source': 'bytes' object cannot be converted to 'str'"),
    ("execute", ("s", 1), {"payload_format": 1}, "argument 'payload_format': 'int' object cannot be converted to 'str'"),
    ("execute", ("s", 1), {"render_output": None},
     "argument 'render_output': 'NoneType' object cannot be converted to 'bool'"),
    ("execute", ("s", 1), {"render_output": 1}, "argument 'render_output': 'int' object cannot be converted to 'bool'"),
    ("execute", (), {"payload": 1}, f"{R}.execute() missing 1 required positional argument: 'script_source'"),
    # execute_smoke_json
    ("execute_smoke_json", ("s",), {}, f"{R}.execute_smoke_json() missing 1 required positional argument: 'payload_json'"),
    ("execute_smoke_json", ("s", "1", "x"), {},
     f"{R}.execute_smoke_json() takes 2 positional arguments but 3 were given"),
    ("execute_smoke_json", ("s", 1), {}, "argument 'payload_json': 'int' object cannot be converted to 'str'"),
    ("execute_smoke_json", ("s", None), {}, "argument 'payload_json': 'NoneType' object cannot be converted to 'str'"),
    # infer_type_descriptor
    ("infer_type_descriptor", (), {}, f"{R}.infer_type_descriptor() missing 1 required positional argument: 'script_source'"),
    ("infer_type_descriptor", ("s", 1, 2, 3), {},
     f"{R}.infer_type_descriptor() takes from 1 to 3 positional arguments but 4 were given"),
    ("infer_type_descriptor", (None,), {}, "argument 'script_source': 'NoneType' object cannot be converted to 'str'"),
    ("infer_type_descriptor", ("s",), {"payload_json": 1},
     f"{R}.infer_type_descriptor() got an unexpected keyword argument 'payload_json'"),
]


@pytest.mark.parametrize("method, args, kwargs, message", BAD_ARGUMENTS)
def test_bad_arguments_raise_type_error(legacy, method, args, kwargs, message):
    runtime, recorder = legacy()
    with pytest.raises(TypeError) as caught:
        if method == "__new__":
            NativeDataWeaveRuntime(*args, **kwargs)
        else:
            getattr(runtime, method)(*args, **kwargs)
    assert str(caught.value) == message
    assert recorder.calls == []
    assert runtime.last_execution_engine() == "not-run"


@pytest.mark.parametrize("value", [0, -1, -(10**30)])
def test_max_values_must_be_positive(value):
    with pytest.raises(ValueError, match="argument 'max_values' must be a positive int"):
        NativeDataWeaveRuntime(max_values=value)


@pytest.mark.parametrize("method", ["capabilities", "last_execution_engine"])
def test_no_argument_methods_refuse_arguments(method):
    with pytest.raises(TypeError):
        getattr(NativeDataWeaveRuntime(), method)(1)


def test_str_without_utf8_form_raises_the_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        NativeDataWeaveRuntime().execute("\udc80", 1)


def test_str_subclass_is_accepted(strict):
    class Text(str):
        pass

    with pytest.raises(NotImplementedError, match="legacy fallback is disabled"):
        strict.execute(Text("output csv\n---\n1"), 1, payload_format=Text("json"))


def test_receiver_must_be_a_runtime():
    with pytest.raises(TypeError):
        NativeDataWeaveRuntime.capabilities(object())
    with pytest.raises(TypeError):
        NativeDataWeaveRuntime.execute(object(), "s", 1)


def test_repeated_initialisation_returns_the_first_module():
    code = (
        "import sys, importlib\n"
        "import lorvex._lorvex_native as first\n"
        "del sys.modules['lorvex._lorvex_native']\n"
        "second = importlib.import_module('lorvex._lorvex_native')\n"
        "assert second is first, 'a second module object'\n"
        "print('ok')\n"
    )
    assert _run_python(sys.executable, code).stdout.strip() == "ok"


def test_sub_interpreter_import_fails():
    code = (
        "import lorvex._lorvex_native\n"
        "try:\n"
        "    import _interpreters as subs\n"
        "except ImportError:\n"
        "    import _xxsubinterpreters as subs\n"
        "interp = subs.create()\n"
        "try:\n"
        "    print(subs.run_string(interp, 'import lorvex._lorvex_native'))\n"
        "except Exception as error:\n"
        "    print(error)\n"
    )
    out = _run_python(sys.executable, code).stdout
    assert "ImportError" in out


def _run_python(executable, code):
    env = dict(os.environ, PYTHONPATH=STAGED_PACKAGE_DIR)
    result = subprocess.run([executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result


def _find_interpreter(minor):
    """python3.<minor> on PATH when it runs, else a pyenv installation."""
    candidates = []
    on_path = shutil.which(f"python3.{minor}")
    if on_path:
        candidates.append(on_path)
    pyenv_root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates += sorted(glob.glob(os.path.join(pyenv_root, "versions", f"3.{minor}.*", "bin", f"python3.{minor}")))
    for candidate in candidates:
        try:
            probe = subprocess.run([candidate, "-c", "import sys; print(sys.version_info[:2])"],
                                   capture_output=True, text=True, timeout=60)
        except OSError:
            continue
        if probe.returncode == 0 and probe.stdout.strip() == f"(3, {minor})":
            return candidate
    return None


@pytest.mark.parametrize("minor", range(10, 15))
def test_import_under_every_cpython(minor):
    interpreter = _find_interpreter(minor)
    if interpreter is None:
        pytest.skip(f"python3.{minor} is not installed")
    code = (
        "import lorvex\n"
        "r = lorvex.NativeDataWeaveRuntime(allow_legacy_fallback=False)\n"
        "print(r.last_execution_engine(), len(r.capabilities()))\n"
        "try:\n"
        "    r.execute('output csv\\n---\\n1', 1)\n"
        "except NotImplementedError as e:\n"
        "    print(r.last_execution_engine())\n"
    )
    out = _run_python(interpreter, code).stdout.split()
    assert out == ["not-run", "5", "native-unsupported"]
