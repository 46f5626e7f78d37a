"""Routing and answers of the four hub calls, independent of the transport."""

import datetime
import json
import urllib.parse

_ROUTES = {
    ("GET", "/v1/cart/list/"): "cart",
    ("GET", "/v1/cart/orders/list/"): "orders",
    ("POST", "/v1/cart/inventory/update/"): "inventory",
    ("POST", "/v1/cart/orders/tracking/"): "tracking",
}


MAX_INVENTORY_LINES = 500


class BadRequest(ValueError):
    """A request the hub refuses with status 400 and this text as message."""

    status = 400


class TooManyLines(BadRequest):
    """An inventory update of more lines than the hub takes in one call."""

    status = 413


def envelope(success, message="", response=None):
    reply = {"success_code": success, "message": message}
    if response is not None:
        reply["response"] = response
    return reply


def route(method, path):
    """(call kind, decoded order source) of a request path, or (None, None).

    The source is one percent-encoded path segment after the call's prefix.
    """
    for (route_method, prefix), kind in _ROUTES.items():
        if method == route_method and path.startswith(prefix):
            segment = path[len(prefix) :]
            if "/" not in segment:
                return kind, urllib.parse.unquote(segment)
    return None, None


def answer(store, kind, source, query, body, headers):
    """(status, reply envelope) for an authorised call."""
    if source not in store.sources:
        return 404, envelope(False, "Invalid order source")
    if kind in ("inventory", "tracking") and headers.get("Content-Type") != "application/json":
        return 415, envelope(False, "Content-Type must be application/json")
    try:
        return 200, _ANSWERS[kind](store, source, query, body)
    except BadRequest as error:
        return error.status, envelope(False, str(error))


def _cart(store, source, query, body):
    return envelope(True, response={"order_source": source, "type": store.sources[source]})


def _orders(store, source, query, body):
    params = urllib.parse.parse_qs(query, keep_blank_values=True)
    if _one(params, "order_source") != source:
        raise BadRequest("order_source does not match the order source of the path")
    limit = _number(params, "limit", minimum=0)
    page = _number(params, "page", minimum=1)
    orders = store.list_orders(
        source,
        _one(params, "status"),
        limit,
        page,
        _moment(params, "from_date"),
        _moment(params, "to_date"),
    )
    return envelope(True, response=orders)


def _inventory(store, source, query, body):
    lines = _json_array(body)
    if len(lines) > MAX_INVENTORY_LINES:
        raise TooManyLines(f"at most {MAX_INVENTORY_LINES} inventory lines per call")
    for line in lines:
        _check_inventory_line(line)
    return envelope(True, response={"updated": store.update_inventory(source, lines)})


def _tracking(store, source, query, body):
    order_objects = _json_array(body)
    for order_object in order_objects:
        _check_tracking_order(order_object)
    return envelope(True, response=store.record_tracking(source, order_objects))


_ANSWERS = {"cart": _cart, "orders": _orders, "inventory": _inventory, "tracking": _tracking}


def _one(params, key):
    values = params.get(key)
    if values is None or len(values) != 1:
        raise BadRequest(f"{key} must be given once")
    return values[0]


def _number(params, key, minimum):
    text = _one(params, key)
    if not text.isdigit() or int(text) < minimum:
        raise BadRequest(f"{key} must be an integer of at least {minimum}")
    return int(text)


def _moment(params, key):
    if key not in params:
        return None
    try:
        moment = datetime.datetime.fromisoformat(_one(params, key))
    except ValueError:
        raise BadRequest(f"{key} is not an ISO 8601 date-time") from None
    if moment.tzinfo is None:
        raise BadRequest(f"{key} must carry a UTC offset")
    return moment


def _json_array(body):
    try:
        data = json.loads(body)
    except ValueError:
        raise BadRequest("the body is not JSON") from None
    if not isinstance(data, list) or not all(isinstance(item, dict) for item in data):
        raise BadRequest("the body must be a JSON array of objects")
    return data


def _text_or_false(value):
    return value is False or isinstance(value, str)


def _check_inventory_line(line):
    if set(line) != {"product_id", "sku", "qty_available"}:
        raise BadRequest("an inventory line has product_id, sku and qty_available")
    if not (_text_or_false(line["product_id"]) and _text_or_false(line["sku"])):
        raise BadRequest("product_id and sku are texts or false")
    if not (line["sku"] or line["product_id"]):
        raise BadRequest("an inventory line needs a sku or a product_id")
    quantity = line["qty_available"]
    if isinstance(quantity, bool) or not isinstance(quantity, (int, float)):
        raise BadRequest("qty_available must be a number")


def _check_tracking_order(order_object):
    shipments = order_object.get("shipments")
    if not _text_or_false(order_object.get("order_id")) or not isinstance(shipments, list):
        raise BadRequest("a tracking order has an order_id (text or false) and a shipments array")
    if not shipments:
        raise BadRequest(f"order {order_object['order_id']} has no shipments")
    for shipment in shipments:
        _check_shipment(shipment)


def _check_shipment(shipment):
    keys = {"order_line_id", "tracking_no", "date", "carrier"}
    if not isinstance(shipment, dict) or set(shipment) != keys:
        raise BadRequest("a shipment has order_line_id, tracking_no, date and carrier")
    if not _text_or_false(shipment["order_line_id"]) or not isinstance(
        shipment["tracking_no"], str
    ):
        raise BadRequest("order_line_id and tracking_no are texts")
    if shipment["carrier"] is not None and not isinstance(shipment["carrier"], str):
        raise BadRequest("carrier is a text or null")
    try:
        moment = datetime.datetime.fromisoformat(shipment["date"])
    except (TypeError, ValueError):
        raise BadRequest("a shipment date is an ISO 8601 date-time") from None
    if moment.tzinfo is None:
        raise BadRequest("a shipment date must carry a UTC offset")
