"""wrenmill-sweep: repeated wrenmill runs, their summary, charts and comparison.

One way through: arguments (cli) -> configuration (config) -> commands ->
runs (running) -> results (results) -> statistics (figures, stats) ->
reports (markdown, charts)."""
