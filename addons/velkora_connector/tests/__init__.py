from . import test_connector_records
from . import test_product_dimensions
from . import test_model_entries
