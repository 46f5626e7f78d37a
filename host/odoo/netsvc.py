"""Odoo's logging levels.

Odoo adds a level between INFO and WARNING for its test runs and names it
"INFO", so that the name "INFO" stands for that level from then on: a test
that asks ``assertLogs(logger, "INFO")`` hears only WARNING and above.
"""

import logging

logging.RUNBOT = 25
logging.addLevelName(logging.RUNBOT, "INFO")
