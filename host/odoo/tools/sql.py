"""SQL helpers that add-on code imports from ``odoo.tools``."""


def escape_psql(to_escape):
    """``to_escape`` as a LIKE pattern that matches only itself."""
    return to_escape.replace("\\", r"\\").replace("%", r"\%").replace("_", r"\_")
