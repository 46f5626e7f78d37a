from . import test_connector_records
from . import test_product_dimensions
from . import test_model_entries
from . import test_channel_connection
from . import test_channel_import
from . import test_channel_orders
from . import test_channel_settings
from . import test_channel_upload
