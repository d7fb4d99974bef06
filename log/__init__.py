"""Tools for solver logs."""
