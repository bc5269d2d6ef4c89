# The rooms of src/, the lowest floor first; rooms on one floor are joined by
# "|". A room includes headers of lower floors only, never of another room on
# its own floor, and nothing includes the top floor. The build takes its
# source folders from this table, and the test "layering"
# (tests/support/layering_check.cmake) checks every include against it and
# that README.md states the same order: a new room is one line here.
set(NIMBRELLE_FLOORS
    base
    store
    formula
    calc
    browse
    session
    common
    "edit|update|design|compile"
    app)
string(REPLACE "|" ";" NIMBRELLE_AREAS "${NIMBRELLE_FLOORS}")
