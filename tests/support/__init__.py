"""What the Python tests share. ctest puts tests/ on PYTHONPATH, so a test imports
`support.<module>`; run by hand, a test needs PYTHONPATH=tests as well."""
