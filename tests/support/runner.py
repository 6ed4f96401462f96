"""How a test script ends, so that ctest tells a skip from a pass: status 0 when its tests
passed, 1 when one failed, SKIPPED when none passed or failed because every one was skipped.
The CMake function lumora_python_test makes SKIPPED the tests' SKIP_RETURN_CODE."""

import sys
import unittest

SKIPPED = 77


def skip_script(reason):
    """Ends a script that is not a unittest program as skipped."""
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


class _CountingResult(unittest.TextTestResult):
    """Counts the tests that passed; a skipped one, or one that skipped itself, does not."""

    passed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1


def run_tests(verbosity=1):
    """Runs the unittest cases of the script (its arguments already taken from sys.argv)
    and exits with the status above."""
    runner = unittest.TextTestRunner(verbosity=verbosity, resultclass=_CountingResult)
    result = unittest.main(testRunner=runner, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(0 if result.passed else SKIPPED)
