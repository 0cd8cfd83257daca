"""Durable settings items: the WRENMILL_SETTINGS text of each."""

import unittest

import common  # noqa: F401
from wrenmill_sweep import settings
from wrenmill_sweep.errors import SweepError


class Settings(unittest.TestCase):
    def test_items(self):
        cases = [("WAL/FULL", "_journal_mode=WAL&_synchronous=FULL"),
                 ("delete/normal", "_journal_mode=DELETE&_synchronous=NORMAL"),
                 ("_journal_mode=WAL&_locking_mode=EXCLUSIVE", "_journal_mode=WAL&_locking_mode=EXCLUSIVE")]
        for item, text in cases:
            self.assertEqual(settings.settings_text(item), text)
        for bad in ("WAL", "WAL/FAST", "LOG/FULL", "WAL/FULL/X"):
            with self.assertRaisesRegex(SweepError, "neither JOURNAL/SYNC"):
                settings.settings_text(bad)


if __name__ == "__main__":
    unittest.main()
