"""Runs one test module as `python3 -m unittest -v <module>` does. A module still running
shortly before ctest's limit prints the stack of every thread first, so that a run that hangs
says where."""

import faulthandler
import sys
import unittest

if __name__ == "__main__":
    limit_seconds, module = float(sys.argv[1]), sys.argv[2]
    faulthandler.dump_traceback_later(limit_seconds, repeat=False, exit=False)
    unittest.main(module=None, argv=[sys.argv[0], "-v", module])
