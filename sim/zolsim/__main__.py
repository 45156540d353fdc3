"""Entry point: /usr/bin/python3 sim/zolsim --root DIR --state DIR [options]."""
import os
import sys

# Tests start many simulators at once from the source tree; compiled files
# written there would only race with each other.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zolsim.app import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
