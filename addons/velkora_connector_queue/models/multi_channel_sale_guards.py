"""Guards in the work of a Velkora channel's jobs: exactly-once imports, locked rows,
and contention retried."""

import random

import psycopg2.errors

from odoo import _, models
from odoo.tools import SQL

from odoo.addons.multi_channel_sale.channel_contention import (
    CONTENTION_ERRORS,
    advisory_xact_lock,
)
from odoo.addons.multi_channel_sale.models.multi_channel_sale import error_text
from odoo.addons.queue_job.exception import RetryableJobError
from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_KEY

from .multi_channel_sale import JOB_CONTEXT

# A job that met rows locked by another transaction tries again after this.
BUSY_RETRY_SECONDS = 30
# A job whose orders met a concurrent transaction tries again after a random wait
# within these bounds, so that the jobs that met each other do not meet again.
CONTENTION_RETRY_SECONDS = (1.0, 5.0)


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    def _import_order_screen(self, order, key, seen, imported, summary):
        outcome = super()._import_order_screen(order, key, seen, imported, summary)
        if outcome or self.channel != CHANNEL_KEY:
            return outcome
        if self._velkora_order_taken(key):
            summary["skipped"].append((key, _("imported by a concurrent job")))
            return "orders_skipped"
        return None

    def _import_contention(self, error, summary):
        """In a job, contention retries the whole job soon: tried again in this
        transaction, the order would meet the same rows changed since it began."""
        if not (self.env.context.get(JOB_CONTEXT) and self.channel == CHANNEL_KEY):
            return super()._import_contention(error, summary)
        run = summary["run"]
        run.write(
            {
                "orders_retried": run.orders_retried + 1,
                "stop_reason": _("a concurrent transaction: the job is tried again"),
            }
        )
        raise RetryableJobError(
            _("Another transaction was changing the same records: %s", error_text(error).strip()),
            seconds=random.uniform(*CONTENTION_RETRY_SECONDS),
            ignore_retry=True,
        ) from None

    def _velkora_order_taken(self, key):
        """Whether another transaction imported (or is importing) this hub order.

        The advisory lock, held until this transaction ends, makes a second
        importer of the order wait for the first. The probe inserts the order's
        mapping row and rolls it back at once: it finds a row committed after
        this transaction's snapshot, which no search sees, through the unique
        index ("could not serialize access"), and it finds a visible one too.
        """
        cr = self.env.cr
        advisory_xact_lock(cr, "velkora:%s:import:%s" % (self.id, key))
        try:
            with cr.savepoint(flush=False) as probe:
                cr.execute(
                    """INSERT INTO channel_order_mappings (channel_id, store_order_id)
                       VALUES (%s, %s)
                       ON CONFLICT (channel_id, store_order_id) DO NOTHING
                       RETURNING id""",
                    [self.id, key],
                    log_exceptions=False,
                )
                free = bool(cr.fetchall())
                probe.close(rollback=True)
        except psycopg2.errors.SerializationFailure:
            return True
        return not free

    def _export_stock(self, mappings=None, send_all=True):
        if self.channel != CHANNEL_KEY:
            return super()._export_stock(mappings, send_all=send_all)
        mappings = self.product_mapping_ids if mappings is None else mappings
        return super()._export_stock(self._velkora_lock_rows(mappings), send_all=send_all)

    def _upload_tracking(self, pickings=None):
        if self.channel != CHANNEL_KEY:
            return super()._upload_tracking(pickings)
        pickings = self._tracking_pickings() if pickings is None else pickings
        locked = self._velkora_lock_rows(pickings)
        return super()._upload_tracking(
            locked.filtered(lambda picking: not picking.channel_tracking_uploaded)
        )

    def _velkora_lock_rows(self, records):
        """The records, locked until this transaction ends.

        In a job, a row that another transaction holds or has changed since this
        snapshot postpones the job, which then starts from fresh data. Outside a
        job, such rows are left out: a job is working on them.
        """
        if not records:
            return records
        in_job = self.env.context.get(JOB_CONTEXT)
        query = SQL(
            "SELECT id FROM %s WHERE id = ANY(%s) ORDER BY id FOR NO KEY UPDATE %s",
            SQL.identifier(records._table),
            list(records.ids),
            SQL("NOWAIT") if in_job else SQL("SKIP LOCKED"),
        )
        cr = self.env.cr
        try:
            with cr.savepoint(flush=False):
                cr.execute(query, log_exceptions=False)
                locked = {row[0] for row in cr.fetchall()}
        except CONTENTION_ERRORS as error:
            if not in_job:
                return records.browse()
            raise RetryableJobError(
                _("Another transaction is working on these records: %s", error.pgerror),
                seconds=BUSY_RETRY_SECONDS,
            ) from None
        return records.filtered(lambda record: record.id in locked)
