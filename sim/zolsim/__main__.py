"""Entry point: /usr/bin/python3 sim/zolsim --root DIR --state DIR [options]."""
import os
import sys

# Compiled files go only where the caller keeps them (PYTHONPYCACHEPREFIX,
# the tests' build tree), never into the source tree.
if sys.pycache_prefix is None:
    sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

if __name__ == "__main__":
    if sys.argv[1:] == ["--zygote"]:
        from zolsim._zygote import serve  # noqa: E402
        sys.exit(serve())
    from zolsim.app import main  # noqa: E402
    sys.exit(main(sys.argv[1:]))
