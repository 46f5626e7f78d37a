from . import test_tarvo_sample
