"""Server options, read like Odoo's ``odoo.tools.config``.

``addons_path`` is a list of directories; the standard add-ons of this package
are always searched after it. Other options are free keys, such as the ones an
add-on reads with ``config.get('my_option')``.
"""


class Config(dict):
    """Server options as a dict with Odoo's defaults."""

    def __init__(self):
        super().__init__(
            addons_path=[],
            without_demo=False,
            db_name=False,
            test_enable=True,
            load_language=None,
        )

    def get_misc(self, section, option, default=None):
        return self.get("%s.%s" % (section, option), default)


config = Config()
