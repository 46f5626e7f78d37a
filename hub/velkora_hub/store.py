"""In-memory data of the hub: order sources, orders, inventory and tracking."""

import datetime
import threading

ORDER_DATE_FORMAT = "%Y-%m-%d %H:%M:%S"
MAX_PAGE_SIZE = 100


class HubStore:
    """All hub data, guarded by one lock since handler threads share it.

    ``sources`` maps an order source to its type, ``orders`` a source to its
    order objects (kept sorted by date and name, the listing order),
    ``inventory`` a source to {sku or product id: quantity}, ``inventory_log``
    holds every received inventory line as (source, line), and ``tracking``
    maps a source to {order id: [shipment objects]}.
    """

    def __init__(self):
        self.lock = threading.Lock()
        self.sources = {}
        self.orders = {}
        self.inventory = {}
        self.inventory_log = []
        self.tracking = {}

    def add_source(self, source, source_type="marketplace"):
        with self.lock:
            self.sources[source] = source_type
            self.orders.setdefault(source, [])

    def add_orders(self, source, orders):
        """Add order objects to a known source; each starts with status "new"."""
        for order in orders:
            # Refuse a date in another form: listing compares dates as texts.
            datetime.datetime.strptime(order["date_order"], ORDER_DATE_FORMAT)
        with self.lock:
            stored = self.orders[source]
            for order in orders:
                stored.append({"status": "new", **order})
            stored.sort(key=lambda order: (order["date_order"], order["name"]))

    def find_order(self, source, name):
        with self.lock:
            return next((o for o in self.orders.get(source, ()) if o["name"] == name), None)

    def list_orders(self, source, status, limit, page, from_date=None, to_date=None):
        """One page of orders with the given status, oldest first.

        ``from_date`` and ``to_date`` are aware date-times; an order's
        ``date_order`` is naive UTC, as Odoo stores it.
        """
        low = _utc_text(from_date)
        high = _utc_text(to_date)
        size = min(limit, MAX_PAGE_SIZE)
        with self.lock:
            matching = [
                order
                for order in self.orders.get(source, ())
                if order["status"] == status and _within(order["date_order"], low, high)
            ]
        start = (page - 1) * size
        return [dict(order) for order in matching[start : start + size]]

    def update_inventory(self, source, lines):
        with self.lock:
            levels = self.inventory.setdefault(source, {})
            for line in lines:
                levels[line["sku"] or line["product_id"]] = line["qty_available"]
                self.inventory_log.append((source, dict(line)))
        return len(lines)

    def record_tracking(self, source, order_objects):
        """Store the shipments of each known order; one result per order sent."""
        return [self._track_one(source, order) for order in order_objects]

    def _track_one(self, source, order_object):
        order_id = order_object["order_id"]
        if order_id is False:
            return _result("", "Order without an order id")
        order = self.find_order(source, order_id)
        if order is None:
            return _result(order_id, f"Unknown order {order_id}")
        line_ids = {line["line_id"] for line in order["lines"]}
        for shipment in order_object["shipments"]:
            if shipment["order_line_id"] not in line_ids:
                return _result(order_id, f"Unknown order line {shipment['order_line_id']}")
            if not shipment["tracking_no"]:
                return _result(order_id, "Missing tracking number")
        with self.lock:
            self.tracking.setdefault(source, {}).setdefault(order_id, []).extend(
                order_object["shipments"]
            )
            order["status"] = "shipped"
        return {"success": True, "order_id": order_id, "message": ""}


def _result(order_id, message):
    return {"success": False, "order_id": order_id, "message": message}


def _utc_text(moment):
    # Order dates in ORDER_DATE_FORMAT sort as texts in time order, so bounds
    # are compared in that form and no order date needs parsing.
    if moment is None:
        return None
    return moment.astimezone(datetime.UTC).strftime(ORDER_DATE_FORMAT)


def _within(date_text, low, high):
    return (low is None or date_text >= low) and (high is None or date_text <= high)
