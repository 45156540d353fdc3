# Lets the stand-ins in this folder import the shared module in sim/tools.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tools"))
