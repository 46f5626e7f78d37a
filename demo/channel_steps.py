"""Steps of the main job that run the Velkora channel against the local hub.

``start_hub`` must run before the add-ons are loaded: the channel binds the
hub's address once, when its class is defined, from the server option
``velkora_api_url``. ``run`` works on the environment of a database with
velkora_connector installed.
"""

import collections
import contextlib
import os

from velkora_hub import Hub, channel_values, sample_orders
from velkora_hub.sample import SAMPLE_MARKETPLACES, SAMPLE_PRODUCTS

SOURCE = "DEMO-STORE"
SAMPLE_ORDERS = 250
PAGE_SIZE = 40
STOCK_PER_PRODUCT = 500.0


def start_hub(stack, config, orders=SAMPLE_ORDERS):
    """Serve the local hub with sample orders and point the server's options and CA trust at it."""
    hub = stack.enter_context(Hub(sources={SOURCE: "web_store"}, orders=orders))
    stack.enter_context(_environ(REQUESTS_CA_BUNDLE=hub.ca_path))
    config["velkora_api_url"] = hub.base_url
    config["velkora_api_timeout"] = 10
    print("Local hub at %s, its own certificate authority trusted" % hub.base_url)
    return hub


@contextlib.contextmanager
def _environ(**values):
    saved = {name: os.environ.get(name) for name in values}
    os.environ.update(values)
    try:
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def create_channel(env, hub):
    """A Velkora channel with its sale settings, connectors and the catalogue the orders use."""
    env["velkora.connector"].create(
        [
            {"connector_name": "Velkora %s" % key, "connector_type": key}
            for key in SAMPLE_MARKETPLACES
        ]
    )
    stock = env.ref("stock.stock_location_stock")
    for sku, name, price in SAMPLE_PRODUCTS:
        product = env["product.product"].create(
            {"name": name, "default_code": sku, "detailed_type": "product", "list_price": price}
        )
        env["stock.quant"]._update_available_quantity(product, stock, STOCK_PER_PRODUCT)
    usd = env["product.pricelist"].create({"name": "USD", "currency_id": env.ref("base.USD").id})
    return env["multi.channel.sale"].create(
        channel_values(
            env,
            hub,
            "Velkora demo store",
            wk_time_zone="America/New_York",
            crm_team_id=env["crm.team"].create({"name": "Marketplaces"}).id,
            pricelist_name=usd.id,
            api_record_limit=PAGE_SIZE,
            auto_confirm_orders=True,
        )
    )


def add_unknown_product_order(hub):
    """One order for a SKU no product has: the import records why and goes on."""
    (order,) = sample_orders(1, prefix="VK-ODD")
    order["lines"][0]["sku"] = "VK-GONE-99"
    hub.store.add_orders(SOURCE, [order])
    print(
        "The hub holds %d new orders for %s, one of them for a product Odoo does not have"
        % (len(hub.store.orders[SOURCE]), SOURCE)
    )


def test_connection(channel):
    channel.action_test_connection()
    connected = channel.state == "validate"
    print(
        "Connection test: %s (order source type %r)"
        % ("connected" if connected else "refused", channel.velkora_source)
    )
    if not connected:
        raise SystemExit("The hub refused the channel: %s" % channel.connection_message)


def import_orders(channel, title):
    seen = {"count": 0}

    def progress(summary):
        done = len(summary["imported"]) + len(summary["skipped"]) + len(summary["failed"])
        page_orders, seen["count"] = done - seen["count"], done
        print(
            "  page %d: %3d orders -> %d imported, %d skipped, %d not imported so far"
            % (
                summary["pages"],
                page_orders,
                len(summary["imported"]),
                len(summary["skipped"]),
                len(summary["failed"]),
            )
        )

    print("%s, %d orders per page:" % (title, channel.api_record_limit))
    summary = channel._import_orders(progress=progress)
    print("  stopped: %s" % summary["stop"])
    return summary


def find_orders(channel, summary):
    """Find an Order on the channel: an imported order, the refused one, an unknown id;
    then from the imported order's sale order back to the run that imported it."""
    imported_key, sale_name = summary["imported"][0]
    refused_key = summary["failed"][0][0]
    labels = dict(channel.env["channel.order.lookup"]._fields["state"].selection)
    print("Find an Order:")
    for text in (imported_key, refused_key, "VK-999999"):
        lookup = channel.env["channel.order.lookup"].create(
            {"channel_id": channel.id, "query": text}
        )
        print("  %s: %s" % (text, labels[lookup.state]))
        for line in lookup.answer.splitlines():
            print("      %s" % line)
    sale_order = channel.env["sale.order"].search([("name", "=", sale_name)])
    print(
        "  sale order %s: imported by the run %s"
        % (sale_order.name, sale_order.channel_sync_run_id.display_name)
    )


def push_stock(channel):
    """Map every product the orders use to its SKU at the store, then push the free quantities."""
    products = channel.order_mapping_ids.mapped("odoo_order_id.order_line.product_id")
    channel.env["channel.product.mappings"].create(
        [
            {
                "channel_id": channel.id,
                "store_variant_id": product.default_code,
                "product_name": product.id,
            }
            for product in products
        ]
    )
    print("Stock: %d products mapped to their SKUs at the store" % len(products))
    stock = channel._export_stock()
    print(
        "  free quantities pushed for %d SKUs, %d refused"
        % (len(stock["pushed"]), len(stock["failed"]))
    )
    return stock


def restock_and_export_changes(channel, hub):
    """Stock arrives for two products; the dry run shows what the next scheduled export
    sends, and that export sends only those two lines."""
    stock = channel.stock_warehouse_id.lot_stock_id
    restocked = channel.product_mapping_ids[:2]
    for mapping in restocked:
        channel.env["stock.quant"]._update_available_quantity(mapping.product_name, stock, 25.0)
    print(
        "Stock: 25 units arrive in %s for %s"
        % (stock.complete_name, ", ".join(restocked.mapped("store_variant_id")))
    )
    calls_before = _inventory_calls(hub)
    action = channel.action_preview_stock_export()
    preview = channel.env[action["res_model"]].browse(action["res_id"])
    reasons = dict(preview.line_ids._fields["reason"].selection)
    print(
        "  Preview Stock Export: %d lines to send, %d unchanged (hub calls: %d)"
        % (len(preview.line_ids), preview.unchanged_count, _inventory_calls(hub) - calls_before)
    )
    for line in preview.line_ids:
        print(
            "      %-14s variant %-14s last accepted %6g, to send %6g: %s"
            % (
                line.default_code,
                line.store_variant_id,
                line.accepted_qty,
                line.qty,
                reasons[line.reason],
            )
        )
    channel.env["multi.channel.sale"]._cron_export_stock()
    run = channel.sync_run_ids.filtered(lambda run: run.operation == "stock")[:1]
    print(
        "  scheduled stock export: %d lines sent, %d unchanged, %d refused, in %d hub call(s)"
        % (run.skus_pushed, run.skus_unchanged, run.skus_refused, run.hub_calls)
    )


def _inventory_calls(hub):
    return sum(call.kind == "inventory" for call in hub.requests)


def ship_and_upload(channel):
    """Deliver every imported order with a tracking number, then upload the tracking."""
    pickings = channel.order_mapping_ids.mapped("odoo_order_id.picking_ids")
    for picking in pickings:
        picking.carrier_tracking_ref = "TRACK-%s" % picking.sale_id.client_order_ref
        for move in picking.move_ids:
            move.quantity = move.product_uom_qty
        # No text message to the customer from this demo (Odoo offers one for deliveries).
        picking.with_context(skip_sms=True).button_validate()
        if picking.state != "done":
            raise SystemExit("Delivery %s was not validated: %s" % (picking.name, picking.state))
    print("Deliveries: %d validated with tracking numbers" % len(pickings))
    tracking = channel._upload_tracking()
    print("  tracking uploaded for %d deliveries" % len(tracking["uploaded"]))
    return tracking


def print_reasons(pairs):
    for reason, count in collections.Counter(reason for _key, reason in pairs).most_common():
        print("      %4d x %s" % (count, reason))


def print_connectors(channel):
    orders = channel.order_mapping_ids.mapped("odoo_order_id")
    names = collections.Counter(order.connector_id.connector_name or "none" for order in orders)
    print("  orders by connector: %s" % ", ".join("%s %d" % item for item in sorted(names.items())))


def print_summary(hub, runs, stock, tracking):
    print("Summary")
    for title, summary in runs:
        print(
            "  %s: %d orders imported, %d skipped, %d not imported (%d pages)"
            % (
                title,
                len(summary["imported"]),
                len(summary["skipped"]),
                len(summary["failed"]),
                summary["pages"],
            )
        )
        print_reasons(summary["skipped"])
        for key, reason in summary["failed"]:
            print("      %s: %s" % (key or "?", reason))
        if summary["error"]:
            print("      import error: %s" % summary["error"])
    print("  stock lines pushed: %d, refused: %d" % (len(stock["pushed"]), len(stock["failed"])))
    for mapping, qty in stock["pushed"]:
        print("      %s: %g" % (mapping.display_name, qty))
    print_reasons(stock["failed"])
    shipped = sum(order["status"] == "shipped" for order in hub.store.orders[SOURCE])
    print(
        "  tracking: %d pickings uploaded, %d orders shipped at the hub"
        % (len(tracking["uploaded"]), shipped)
    )
    for name, reason in tracking["failed"]:
        print("      %s not uploaded: %s" % (name, reason))
    print("  sync history, newest first:")
    for run in stock["run"].channel_id.sync_run_ids:
        print(
            "      %-36s %-8s %3d hub calls in %.3f s; stopped: %s"
            % (
                run.display_name,
                run.outcome,
                run.hub_calls,
                run.hub_seconds,
                run.stop_reason or "-",
            )
        )


def run(env, hub):
    """The channel part of the main job, on an environment of a registry with velkora_connector."""
    add_unknown_product_order(hub)
    channel = create_channel(env, hub)
    test_connection(channel)
    runs = [(title, import_orders(channel, title)) for title in ("Import", "Import again")]
    find_orders(channel, runs[0][1])
    stock = push_stock(channel)
    restock_and_export_changes(channel, hub)
    tracking = ship_and_upload(channel)
    print_summary(hub, runs, stock, tracking)
    print_connectors(channel)
