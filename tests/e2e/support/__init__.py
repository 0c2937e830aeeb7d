"""Real peers for the end-to-end tests: a test CA, HTTPS servers, a proxy, a private resolver."""

import pytest

# Its assertions report values like a test's own; the test modules also load it as a plugin.
pytest.register_assert_rewrite("support.online", "support.registry")
