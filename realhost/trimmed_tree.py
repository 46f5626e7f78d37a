"""Fit the throwaway database to an Odoo tree trimmed of web's test files.

Run through ``odoo-bin shell`` between the install and the browser tests. A
browser test loads the tests' asset bundle, and before the first one Odoo
builds every bundle a page calls. In a tree without the add-ons'
``static/tests`` folders, a file those bundles name is missing: its bundle would
report it in the browser, which fails every browser test, or cannot be built at
all, which stops the whole post-install run. So the missing files are removed
from their bundles (``ir.asset`` records of this database) and the pages whose
bundles still cannot be built are switched off. In a full checkout nothing is
missing and nothing changes.
"""

# ``env`` is the shell's environment of the database.
Asset = env["ir.asset"]  # noqa: F821
qweb = env["ir.qweb"]  # noqa: F821
BROWSER_TEST_BUNDLES = {"web.assets_tests"}


def missing_files(bundle, installed):
    """(bundle that names it, path) of each add-on file ``bundle`` uses that is not in this tree."""
    return {
        (owner, path)
        for path, full_path, owner, _ in Asset._get_asset_paths(bundle, assets_params={})
        if full_path is None and path.strip("/").split("/")[0] in installed
    }


def switch_off_pages_of(bundle, error):
    pages = env["ir.ui.view"].search(  # noqa: F821
        [("type", "=", "qweb"), ("arch_db", "like", 't-call-assets="%s"' % bundle)]
    )
    pages.active = False
    print(
        "real host: %s cannot be built here (%s); switched off %s"
        % (bundle, error, ", ".join(pages.mapped("key")))
    )


def unbuildable(bundles, installed):
    """The bundles that cannot be built, with why, and the missing files of the others."""
    failures, missing = {}, set()
    for bundle in bundles:
        try:
            missing |= missing_files(bundle, installed)
        except ValueError as error:
            failures[bundle] = error
    return failures, missing


installed = set(Asset._get_installed_addons_list())
js_bundles, css_bundles = qweb._get_bundles_to_pregenarate()
bundles = sorted(set(js_bundles) | set(css_bundles) | BROWSER_TEST_BUNDLES)
failures, missing = unbuildable(bundles, installed)
# Each missing file is removed from the bundle that names it, so that every
# bundle including that one loses it too.
Asset.create(
    [
        {"name": "missing here", "bundle": owner, "directive": "remove", "path": path}
        for owner, path in sorted(missing)
    ]
)
print("real host: %d file(s) missing here removed from their bundles" % len(missing))
failures.update(unbuildable(bundles, installed)[0])
for bundle, error in sorted(failures.items()):
    switch_off_pages_of(bundle, error)
env.cr.commit()  # noqa: F821
