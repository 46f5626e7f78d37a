import base64
import functools
import logging
import re
import time
from urllib.parse import quote, quote_plus

_velkora_logger = logging.getLogger("odoo.addons.velkora_connector.models.multi_channel_sale")
_VELKORA_DEFAULT_TIMEOUT = 30


def get_core_feature_compatible_channels(self):
    channels = super(MultiChannelSale, self).get_core_feature_compatible_channels()
    channels.append("velkora")
    return channels


setattr(cls, "get_core_feature_compatible_channels", get_core_feature_compatible_channels)


@api.model
def get_channel(self):
    channels = super(MultiChannelSale, self).get_channel()
    channels.append(("velkora", "Velkora"))
    return channels


setattr(cls, "get_channel", get_channel)


def _velkora_json_forms(text):
    # As a JSON writer may put the text inside a string: ASCII-only or not,
    # \u escapes in either case of hex, "/" escaped or not.
    ascii_form = json.dumps(text)[1:-1]
    upper = re.sub(r"\\u[0-9a-f]{4}", lambda match: "\\u" + match.group()[2:].upper(), ascii_form)
    forms = {ascii_form, upper, json.dumps(text, ensure_ascii=False)[1:-1]}
    return forms | {form.replace("/", "\\/") for form in forms}


def _velkora_repr_forms(text):
    # The inside of a Python repr (and ascii) of the text, or of its bytes,
    # between single quotes (which escapes ') and between double quotes.
    values = [text]
    for codec in ("utf-8", "latin-1"):
        try:
            values.append(text.encode(codec))
        except UnicodeEncodeError:
            continue
    forms = set()
    for value in values:
        quotes = b"'\"" if isinstance(value, bytes) else "'\""
        head = 1 if isinstance(value, bytes) else 0
        for show in (repr, ascii):
            forms.add(show(quotes + value)[head + 4 : -1])
            if quotes[1:] not in value:
                forms.add(show(quotes[:1] + value)[head + 2 : -1])
    return forms


def _velkora_url_forms(text):
    forms = set()
    for codec in ("utf-8", "latin-1"):
        for escape in (quote, quote_plus):
            for safe in ("", "/"):
                try:
                    forms.add(escape(text, safe=safe, encoding=codec))
                except UnicodeEncodeError:
                    continue
    return forms | {re.sub("%[0-9A-F]{2}", lambda match: match.group().lower(), f) for f in forms}


def _velkora_html_forms(text):
    # The escapes of html and of markupsafe, quotes escaped or not.
    escaped = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return {
        escaped.replace('"', double).replace("'", single)
        for double in ('"', "&quot;", "&#34;")
        for single in ("'", "&#x27;", "&#39;")
    }


def _velkora_token_forms(user, key):
    # The basic authentication token made from the credentials, as any base64
    # writer gives it.
    forms = set()
    pair = "%s:%s" % (user, key)
    for codec in ("latin-1", "utf-8"):
        try:
            token = base64.b64encode(pair.encode(codec)).decode("ascii")
        except UnicodeEncodeError:
            continue
        urlsafe = token.replace("+", "-").replace("/", "_")
        forms |= {token, urlsafe, token.rstrip("="), urlsafe.rstrip("=")}
    return forms


@functools.lru_cache(maxsize=16)
def _velkora_secret_forms(user, key):
    # Every form in which a text can carry the key: as it is, JSON-, repr-,
    # URL- and HTML-escaped, each of those escaped again for JSON or HTML, and
    # the basic authentication tokens; longest first, so that no reason or log
    # line can carry the key even when the hub or a library echoes it. Every
    # hub call scrubs its log line, so the forms of a few recent credentials
    # are kept rather than made again each time.
    forms = {key}
    for escape in (_velkora_json_forms, _velkora_repr_forms, _velkora_url_forms):
        forms |= escape(key)
    forms |= _velkora_html_forms(key)
    for form in list(forms):
        forms |= _velkora_json_forms(form) | _velkora_html_forms(form)
    forms |= _velkora_token_forms(user, key)
    return tuple(sorted(forms, key=len, reverse=True))


def _velkora_secrets(self):
    key = self.sudo().velkora_api_key or ""
    if not key:
        return ()
    return _velkora_secret_forms(self.velkora_api_user or "", key)


def _velkora_scrub(self, text):
    # The one place that hides the key: every text that may carry it passes here.
    text = str(text)
    secrets = _velkora_secrets(self)
    for secret in secrets:
        text = text.replace(secret, "[hidden]")
    while any(secret in text for secret in secrets):
        for secret in secrets:
            text = text.replace(secret, "")
    return text


def _velkora_error_reason(self, error):
    return _velkora_scrub(self, error) or type(error).__name__


def _velkora_check_entry(self):
    # Every operation sends the administrators' key: only a user who may
    # change the channel may start one, and none starts while the hub has
    # paused the channel (the framework's pause, where the framework has one).
    self.check_access_rights("write")
    self.check_access_rule("write")
    refuse_if_paused = getattr(self, "_sync_refuse_if_paused", None)
    if refuse_if_paused is not None:
        refuse_if_paused()


def _velkora_timeout():
    # The calling add-on may bind API_TIMEOUT; without it a call waits 30 s.
    try:
        return API_TIMEOUT
    except NameError:
        return _VELKORA_DEFAULT_TIMEOUT


def _velkora_auth(self):
    # Basic authentication sends the pair as Latin-1; the codec's own error
    # would show the character and its place in the key.
    user = self.velkora_api_user or ""
    key = self.sudo().velkora_api_key or ""
    try:
        ("%s:%s" % (user, key)).encode("latin-1")
    except UnicodeEncodeError:
        raise ValueError(
            _("The API user or key holds a character that basic authentication cannot send.")
        ) from None
    return user, key


def _velkora_call(self, method, path, **kwargs):
    # One hub call with basic auth and a finite timeout, never redirected;
    # logs method, path, status and duration, never the credentials.
    auth = _velkora_auth(self)
    url = API_DOMAIN_URL + path
    timeout = _velkora_timeout()
    started = time.monotonic()
    status = None
    try:
        if method == "GET":
            reply = requests.get(url, auth=auth, timeout=timeout, allow_redirects=False, **kwargs)
        else:
            reply = requests.request(
                method, url, auth=auth, timeout=timeout, allow_redirects=False, **kwargs
            )
        status = reply.status_code
        return reply
    except Exception as error:
        status = type(error).__name__
        raise
    finally:
        _velkora_logger.info(
            "velkora hub %s %s: %s in %.3f s",
            method,
            _velkora_scrub(self, path),
            status,
            time.monotonic() - started,
        )


def _velkora_segment(self):
    # Every hub path ends in the order source: without one no call is made.
    # "." and ".." would not stay a segment: URLs drop dot segments.
    source = self.velkora_order_source
    if not source:
        raise ValueError(_("The channel has no order source."))
    if source in (".", ".."):
        raise ValueError(_('The order source cannot be "." or "..".'))
    return quote(source, safe="")


def _velkora_post(self, prefix, body):
    return _velkora_call(
        self,
        "POST",
        prefix + _velkora_segment(self),
        data=body,
        headers={"Content-Type": "application/json"},
    )


def _velkora_form_error(self):
    return ValueError(_("The hub's reply does not have the expected form."))


def _velkora_succeeded(self, value):
    # JSON true or a non-zero number is success; false, 0 and null are failure.
    # A text, an array or an object is no verdict: a hub answers "false" or
    # "no" only in a reply of another form, which must pass for neither.
    if value is None or isinstance(value, bool):
        return bool(value)
    if isinstance(value, (int, float)):
        return value != 0
    raise _velkora_form_error(self)


def _velkora_envelope(self, text):
    # The reply object and whether it reports success. Every hub reply carries
    # success_code: a reply without it is not one of the hub's.
    if not text.strip():
        raise _velkora_form_error(self)
    reply = json.loads(text)
    if not isinstance(reply, dict) or "success_code" not in reply:
        raise _velkora_form_error(self)
    return reply, _velkora_succeeded(self, reply["success_code"])


def _velkora_failure_text(self, reply):
    # A failure reply must never pass for success, even without a message.
    message = reply.get("message") or ""
    if not isinstance(message, str):
        message = json.dumps(message)
    return message or _("The hub reported a failure without giving a reason.")


def _velkora_day_time(day, zone, hour, minute, second):
    # localize, not tzinfo=: a pytz zone attached directly carries its
    # historical local mean time instead of the offset in force on that day.
    moment = datetime.datetime(day.year, day.month, day.day, hour, minute, second)
    return zone.localize(moment).isoformat()


def _velkora_missing_settings(self):
    checks = (
        (self.wk_time_zone, _("<br/>  Please enter a valid Channel Time Zone.")),
        (self.payment_term_id, _("<br/>  Please enter a valid Channel Payment Term.")),
        (self.crm_team_id, _("<br/>  Please enter a valid Channel Sales Team.")),
        (self.pricelist_name, _("<br/>  Please enter a valid Pricelist.")),
        (self.velkora_order_source, _("<br/>  Please enter a valid Order Source.")),
        (self.velkora_api_user, _("<br/>  Please enter a valid API User.")),
        (self.sudo().velkora_api_key, _("<br/>  Please enter a valid API Key.")),
    )
    return [line for value, line in checks if not value]


def _velkora_check_cart(self):
    # (True, '') when the hub accepts the channel, else (False, reason).
    reply = _velkora_call(self, "GET", "/v1/cart/list/" + _velkora_segment(self))
    if reply.status_code != 200:
        return False, ""
    envelope, succeeded = _velkora_envelope(self, reply.text)
    if not succeeded:
        message = envelope.get("message") or ""
        return False, message if isinstance(message, str) else json.dumps(message)
    # a success without response keeps the source type stored before
    response = envelope.get("response", {})
    if not isinstance(response, dict) or not isinstance(response.get("type", ""), str):
        raise _velkora_form_error(self)
    if "type" in response:
        self.velkora_source = _velkora_scrub(self, response["type"])
    return True, ""


def connect_velkora(self):
    self.ensure_one()
    _velkora_check_entry(self)
    message = _("<h2> Test Connection:</h2>")
    missing = _velkora_missing_settings(self)
    if missing:
        return False, message + "".join(missing)
    try:
        connected, reason = _velkora_check_cart(self)
    except Exception as error:
        connected, reason = False, _velkora_error_reason(self, error)
    if connected:
        return True, message + _("<br/>Connect to the server successfully.")
    return False, message + _("<br/>Failed to connect to server. %s") % _velkora_scrub(self, reason)


setattr(cls, "connect_velkora", connect_velkora)


def _velkora_order_params(self, kwargs):
    params = {
        "order_source": self.velkora_order_source or "",
        "limit": min(self.api_record_limit, 100),
        "page": kwargs.get("page", 1),
    }
    if kwargs.get("filter_type", "") == "data_range":
        zone = pytz.timezone(self.wk_time_zone)
        if "from_date" in kwargs:
            params["from_date"] = _velkora_day_time(kwargs["from_date"], zone, 0, 0, 0)
        if "to_date" in kwargs:
            params["to_date"] = _velkora_day_time(kwargs["to_date"], zone, 23, 59, 59)
    return params


def _velkora_plain_file_name(name):
    return name not in ("", ".", "..") and not any(char in name for char in "/\\:\0")


def _velkora_local_path(source):
    return "d:\\%s.txt" % source


def _velkora_local_reply(self, page):
    # Outside production a prepared reply file stands in for the hub; only a
    # plain file name may be put into its path.
    source = self.velkora_order_source or ""
    if not _velkora_plain_file_name(source):
        raise ValueError(_("The order source is not a plain file name."))
    path = _velkora_local_path(source)
    if page > 1 or not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as reply_file:
        return reply_file.read()


def _velkora_order_reply(self, kwargs, params):
    # The reply text of the page, or None when there is nothing to read.
    if self.environment != "production":
        return _velkora_local_reply(self, kwargs.get("page", 1))
    path = "/v1/cart/orders/list/" + _velkora_segment(self) + "?status=new"
    reply = _velkora_call(self, "GET", path, params=params)
    if reply.status_code == 404:
        return None
    if reply.status_code != 200:
        raise ValueError(str(reply.status_code))
    return reply.text


def _velkora_read_orders(self, text, kwargs, limit):
    # (orders, kwargs) for a page, else the failure reason. A hub page may not
    # hold more orders than the page size asked for (``limit``, None for the
    # local reply file).
    envelope, succeeded = _velkora_envelope(self, text)
    if not succeeded:
        return _velkora_failure_text(self, envelope)
    if "response" not in envelope:
        # a success without orders: nothing to hand over, and no error
        return ""
    orders = envelope["response"]
    if not isinstance(orders, list) or not all(isinstance(order, dict) for order in orders):
        raise _velkora_form_error(self)
    if limit is not None and len(orders) > max(limit, 0):
        raise ValueError(
            _("The hub sent %s orders for a page of at most %s.") % (len(orders), limit)
        )
    kwargs["page"] = kwargs.get("page", 1) + 1
    for order in orders:
        order["channel_id"] = self.id
        order["store_id"] = order.get("name", "")
    return orders, kwargs


def import_velkora(self, object, **kwargs):
    _velkora_check_entry(self)
    if object != "sale.order":
        return []
    params = _velkora_order_params(self, kwargs)
    limit = params["limit"] if self.environment == "production" else None
    try:
        text = _velkora_order_reply(self, kwargs, params)
        result = "" if text is None else _velkora_read_orders(self, text, kwargs, limit)
    except Exception as error:
        result = _velkora_error_reason(self, error)
    if isinstance(result, tuple):
        return result
    if result:
        raise exceptions.ValidationError(
            "%s: %s<br/>%s"
            % (self.name, _("Import sale orders failed."), _velkora_scrub(self, result))
        )
    return []


setattr(cls, "import_velkora", import_velkora)


# The hub refuses an inventory call for what it carries with these statuses:
# the caller may send the lines again one by one, so that one bad line does
# not block the others.
_VELKORA_REFUSED_CONTENT_STATUSES = (400, 413, 422)


def _velkora_inventory_line(self, mapping, qty):
    # One line of the inventory array: the variant's id at the store, the
    # product's internal reference and the quantity to send.
    return {
        "product_id": mapping.store_variant_id,
        "sku": mapping.product_name.default_code,
        "qty_available": qty,
    }


setattr(cls, "_velkora_inventory_line", _velkora_inventory_line)


def _velkora_inventory_verdict(self, reply):
    # (reason the hub refused the lines for, reason the call failed); "" for none.
    status = reply.status_code
    if status in _VELKORA_REFUSED_CONTENT_STATUSES:
        return str(status), ""
    if status != 200:
        return "", str(status)
    # a 200 with an empty body is a success, and a success's payload is never read
    if not reply.text:
        return "", ""
    envelope, succeeded = _velkora_envelope(self, reply.text)
    if not succeeded:
        return _velkora_failure_text(self, envelope), ""
    return "", ""


def _velkora_send_inventory(self, lines):
    # Send the lines in one inventory call. Returns (content reason, delivery
    # reason): the first when the hub refused the lines for what they carry,
    # the second when the call failed or the hub did not take it; both ""
    # once the hub accepted the lines. Neither is scrubbed yet.
    try:
        reply = _velkora_post(self, "/v1/cart/inventory/update/", json.dumps(lines))
        return _velkora_inventory_verdict(self, reply)
    except Exception as error:
        return "", _velkora_error_reason(self, error)


setattr(cls, "_velkora_send_inventory", _velkora_send_inventory)


def _velkora_inventory_failure(self, reason):
    return exceptions.ValidationError(
        "%s: %s\r\n%s" % (self.name, _("Update inventory failed"), _velkora_scrub(self, reason))
    )


setattr(cls, "_velkora_inventory_failure", _velkora_inventory_failure)


def sync_quantity_velkora(self, mapping, qty):
    _velkora_check_entry(self)
    line = _velkora_inventory_line(self, mapping, mapping.product_name.free_qty)
    content_reason, delivery_reason = _velkora_send_inventory(self, [line])
    reason = content_reason or delivery_reason
    if reason:
        raise _velkora_inventory_failure(self, reason)


setattr(cls, "sync_quantity_velkora", sync_quantity_velkora)


def _velkora_shipments(picking, zone):
    date = _velkora_day_time(picking.scheduled_date, zone, 0, 0, 0)
    carrier = picking.carrier_id.name if picking.carrier_id else None
    return [
        {
            "order_line_id": move.sale_line_id.reference,
            "tracking_no": picking.carrier_tracking_ref,
            "date": date,
            "carrier": carrier,
        }
        for move in picking.move_ids
        if move.sale_line_id
    ]


def _velkora_tracking_orders(self, picking_ids, zone):
    # (picking, order object) for each picking with something to send.
    sent = []
    for picking in picking_ids:
        if not picking.carrier_tracking_ref:
            if len(picking_ids) == 1:
                raise exceptions.ValidationError(_("Please enter a valid Tracking Reference."))
            continue
        shipments = _velkora_shipments(picking, zone)
        if shipments:
            order = {"order_id": picking.sale_id.client_order_ref, "shipments": shipments}
            sent.append((picking, order))
    return sent


def _velkora_result(self, result):
    # A result as (order id, accepted, message); a refusal must say why.
    if not (isinstance(result, dict) and "success" in result):
        raise _velkora_form_error(self)
    order_id, message = result.get("order_id"), result.get("message")
    accepted = _velkora_succeeded(self, result["success"])
    if not isinstance(order_id, str) or not (accepted or isinstance(message, str)):
        raise _velkora_form_error(self)
    return order_id, accepted, message


def _velkora_tracking_reply(self, body):
    # The hub's results of a tracking call, or the reason the whole call failed.
    reply = _velkora_post(self, "/v1/cart/orders/tracking/", body)
    if reply.status_code not in (200, 404):
        return str(reply.status_code)
    envelope, succeeded = _velkora_envelope(self, reply.text)
    if not succeeded:
        return _velkora_failure_text(self, envelope)
    results = envelope.get("response")
    if not isinstance(results, list):
        raise _velkora_form_error(self)
    return [_velkora_result(self, result) for result in results]


def _velkora_tracking_failed(self, reason):
    raise exceptions.ValidationError(
        "%s: %s\r\n%s"
        % (self.name, _("Update sales order status failed"), _velkora_scrub(self, reason))
    )


def _velkora_send_tracking(self, picking_ids):
    # (pickings sent with their order objects, the hub's results); a call that
    # failed as a whole raises the upload's failure.
    _velkora_check_entry(self)
    zone = pytz.timezone(self.wk_time_zone)
    sent = _velkora_tracking_orders(self, picking_ids, zone)
    if not sent:
        return [], []
    body = json.dumps([order for _picking, order in sent])
    try:
        results = _velkora_tracking_reply(self, body)
    except Exception as error:
        results = _velkora_error_reason(self, error)
    if isinstance(results, str):
        _velkora_tracking_failed(self, results)
    return sent, results


def upload_tracking_velkora(self, picking_ids):
    results = _velkora_send_tracking(self, picking_ids)[1]
    refusals = [
        order_id + ": " + message for order_id, accepted, message in results if not accepted
    ]
    if refusals:
        _velkora_tracking_failed(self, "\r\n".join(refusals))


setattr(cls, "upload_tracking_velkora", upload_tracking_velkora)


def _tracking_results_velkora(self, picking_ids):
    # For the framework, which judges each picking on its own: (picking,
    # (accepted, message)) for each picking sent, (picking, None) for one that
    # no result answers. Results name orders by id: two pickings of one order
    # take that order's results in turn.
    sent, results = _velkora_send_tracking(self, picking_ids)
    by_order = {}
    for order_id, accepted, message in results:
        by_order.setdefault(order_id, []).append((accepted, message))
    answers = []
    for picking, order in sent:
        waiting = by_order.get(order["order_id"] or "", [])
        answers.append((picking, waiting.pop(0) if waiting else None))
    return answers


setattr(cls, "_tracking_results_velkora", _tracking_results_velkora)
