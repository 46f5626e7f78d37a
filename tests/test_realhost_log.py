"""The real-host lane's verdict on Odoo's logs."""

import importlib.util
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
loader_spec = importlib.util.spec_from_file_location(
    "check_log", ROOT / "realhost" / "check_log.py"
)
check_log = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(check_log)

ADDONS = "velkora_connector,multi_channel_sale"
INSTALLED = "velkora_connector=installed,multi_channel_sale=installed"
STAMP = "2026-12-18 20:44:57,813 20563"
PASSED = (
    f"{STAMP} INFO db odoo.tests.result: 0 failed, 0 error(s) of 7 tests when loading database 'db'"
)


def line(level, logger, text):
    return f"{STAMP} {level} db {logger}: {text}"


def run(tmp_path, *logs, installed=INSTALLED, exit_status=0):
    paths = []
    for index, lines in enumerate(logs):
        path = tmp_path / ("odoo%d.log" % index)
        path.write_text("\n".join(lines) + "\n")
        paths.append(str(path))
    argv = [*paths, "--addons", ADDONS, "--installed", installed]
    return check_log.main(argv + ["--exit-status", str(exit_status)])


@pytest.mark.parametrize(
    "extra, verdict",
    [
        ([], 0),
        (
            [
                line(
                    "WARNING",
                    "odoo.api.create",
                    "The model odoo.addons.velkora_connector.models.product_template "
                    "is not overriding the create method in batch",
                )
            ],
            0,
        ),
        ([line("WARNING", "odoo.addons.base.models.ir_asset", "path did not resolve")], 0),
        ([line("WARNING", "odoo.addons.velkora_connector.models.x", "odd")], 1),
        (
            [
                line(
                    "WARNING", "odoo.modules.loading", "The model of multi_channel_sale has no rule"
                )
            ],
            1,
        ),
        ([line("ERROR", "odoo.addons.stock.models.x", "anything"), "Traceback ..."], 1),
    ],
)
def test_warnings_and_errors(tmp_path, capsys, extra, verdict):
    assert run(tmp_path, [*extra, PASSED]) == verdict
    if extra and verdict:
        assert extra[0].split(": ", 1)[1] in capsys.readouterr().out


def test_summaries_of_both_runs_are_added_up(tmp_path, capsys):
    failed = (
        f"{STAMP} ERROR db odoo.tests.result: 1 failed, 2 error(s) of 9 tests when loading database"
    )
    assert run(tmp_path, [PASSED], [failed]) == 1
    assert "1 failed, 2 error(s) of 16 tests" in capsys.readouterr().out
    assert run(tmp_path, [PASSED], [PASSED]) == 0
    assert "0 failed, 0 error(s) of 14 tests" in capsys.readouterr().out


@pytest.mark.parametrize(
    "logs, installed, exit_status",
    [
        ([[PASSED], ["no summary here"]], INSTALLED, 0),
        ([[PASSED]], "velkora_connector=installed,multi_channel_sale=to install", 0),
        ([[PASSED]], INSTALLED, 255),
        ([[PASSED.replace("of 7 tests", "of 0 tests")]], INSTALLED, 0),
    ],
    ids=["missing summary", "not installed", "odoo-bin failed", "no tests ran"],
)
def test_incomplete_runs_fail(tmp_path, logs, installed, exit_status):
    assert run(tmp_path, *logs, installed=installed, exit_status=exit_status) == 1
