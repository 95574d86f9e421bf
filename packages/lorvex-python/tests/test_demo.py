import os
import pathlib
import shlex
import shutil
import subprocess
import sys

import pytest

import lorvex

ROOT = pathlib.Path(__file__).resolve().parents[3]
DEMO = ROOT / "scripts" / "demo"

pytestmark = pytest.mark.skipif(shutil.which("bash") is None, reason="the demo is a bash script")


@pytest.fixture
def interpreter(tmp_path):
    """A relative interpreter path, as a venv's would be named from the repo root.

    It runs this Python on the package under test and records, without
    running, any pip call, so the test installs nothing.
    """
    log = tmp_path / "pip-calls"
    python = tmp_path / "env" / "bin" / "python"
    python.parent.mkdir(parents=True)
    python.write_text(
        "#!/bin/sh\n"
        f'if [ "$1" = -m ] && [ "$2" = pip ]; then echo "$*" >> {shlex.quote(str(log))}; exit 0; fi\n'
        f'exec {shlex.quote(sys.executable)} "$@"\n'
    )
    python.chmod(0o755)
    return "env/bin/python"


def run_demo(cwd, python):
    env = dict(os.environ, PYTHON=python,
               PYTHONPATH=str(pathlib.Path(lorvex.__file__).resolve().parent.parent))
    return subprocess.run([str(DEMO)], cwd=cwd, env=env, capture_output=True, text=True, timeout=120)


def test_demo_runs_with_a_relative_interpreter_path(tmp_path, interpreter):
    done = run_demo(tmp_path, interpreter)
    assert done.returncode == 0, done.stderr
    assert "== hello" in done.stdout
    assert 'result (native-core):\n    {"greeting":"Hello, world"}' in done.stdout
    assert "No such file" not in done.stderr


@pytest.mark.parametrize("python, message", [
    ("env/bin/nothing", "PYTHON=env/bin/nothing is not an executable file"),
    ("no-such-python", "no interpreter named 'no-such-python'"),
])
def test_demo_names_an_interpreter_it_cannot_run(tmp_path, interpreter, python, message):
    done = run_demo(tmp_path, python)
    assert done.returncode == 2
    assert message in done.stderr
