"""Version of the Odoo API this stand-in follows."""

version_info = (17, 0, 0, "final", 0, "")
version = "17.0"
serie = major_version = "17.0"
