"""What the tests of the GitHub workflows share: the shell of their steps."""

import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]


def check_step_commands(workflow, tmp_path):
    """Every step's commands of `workflow` (its parsed YAML) pass shellcheck as bash, and
    every scripts/ path they name exists."""
    for name, job in workflow["jobs"].items():
        for number, step in enumerate(job["steps"]):
            if "run" not in step:
                continue
            script = tmp_path / f"{name}-{number}.sh"
            script.write_text("#!/bin/bash\nset -eo pipefail\n" + step["run"])
            checked = subprocess.run(["shellcheck", "-s", "bash", str(script)],
                                     capture_output=True, text=True, timeout=60)
            assert checked.returncode == 0, f"{step.get('name')}:\n{checked.stdout}"
            for word in step["run"].split():
                if word.startswith("scripts/"):
                    assert (ROOT / word).exists(), word
