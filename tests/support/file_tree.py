"""What a directory holds, for tests that compare trees before and after a command."""
import os


def files_below(directory):
    """Every file below `directory`, links followed, as sorted paths relative to it."""
    found = []
    for root, _, names in os.walk(directory, followlinks=True):
        found += [os.path.relpath(os.path.join(root, name), directory) for name in names]
    return sorted(found)


def contents_below(directory):
    """Every file below `directory` with its bytes, by its path relative to it."""
    contents = {}
    for name in files_below(directory):
        with open(os.path.join(directory, name), "rb") as f:
            contents[name] = f.read()
    return contents
