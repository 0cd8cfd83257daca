"""The kinds of run a sweep makes: timed, counted and concurrent."""
