"""What the batch test scripts share: collecting failed checks, running the
program in batch mode, and ending with a status that says whether any failed."""
import subprocess, sys

failures = []

def check(condition, what):
    if not condition:
        failures.append(what)

def run(veskan, directory, *arguments):
    return subprocess.run([veskan, "--batch", *arguments], cwd=directory, capture_output=True, text=True)

def finish():
    for f in failures:
        print("FAILED:", f)
    sys.exit(1 if failures else 0)
