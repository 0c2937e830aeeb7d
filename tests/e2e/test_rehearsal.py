"""A small dress rehearsal of contest day: both programs together, as bench/rehearsal.py runs
it with thousands of contestants (support.rehearsal)."""

from collections import Counter

from support.rehearsal import Shape, rehearse


def test_contest_day_in_small(tmp_path):
    outcome = rehearse(tmp_path, 40, Shape(50, 20, 1))
    # A loss of 1 % can't keep a submission from the server for 30 s, so every tool that
    # sent printed OK, and nginx's 200s are exactly the rows stored.
    assert outcome.shortfalls() == []
    sent = outcome.sent()
    assert outcome.nginx_statuses == {"200": len(sent)}
    assert sorted(outcome.https_rows) == sorted(c.checksum for c in sent)
    # The export holds each kind of SMS, and verify gave each verdict.
    assert set(Counter(outcome.verdicts.values())) == {"w terminie", "po terminie",
                                                       "brak zgłoszenia"}
