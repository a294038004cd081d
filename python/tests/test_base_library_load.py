"""What the base library does while `import quarn` loads it: its flags take
their defaults from the environment, and a bad value there is reported but
never ends the host interpreter."""
import os
import subprocess
import sys

from binding_host import quarn  # noqa: F401  (skips when the module is absent)


def _import_in_fresh_interpreter(**environment):
    env = dict(os.environ)
    env.update(environment)
    return subprocess.run(
        [sys.executable, "-c", "import quarn; print('imported')"],
        env=env, capture_output=True, text=True, timeout=120)


def test_bad_environment_boolean_keeps_the_interpreter_alive():
    result = _import_in_fresh_interpreter(CORVANE_LOGTOSTDERR="garbage",
                                          CORVANE_ALSOLOGTOSTDERR="maybe")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "imported\n"
    # Both variables are read at load, and each bad value is named.
    assert "CORVANE_LOGTOSTDERR" in result.stderr
    assert "'garbage'" in result.stderr
    assert "CORVANE_ALSOLOGTOSTDERR" in result.stderr
    assert "'maybe'" in result.stderr


def test_sound_environment_booleans_load_silently():
    result = _import_in_fresh_interpreter(CORVANE_LOGTOSTDERR="false",
                                          CORVANE_ALSOLOGTOSTDERR="YES")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "imported\n"
    assert "env variable" not in result.stderr
