"""wrenmill-sweep: repeated wrenmill runs, their summary, charts and comparison."""
