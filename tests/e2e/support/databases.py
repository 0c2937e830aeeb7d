"""The registry's two database engines as pytest fixtures: `database` gives what `--db` takes,
a SQLite file's path or a fresh PostgreSQL database's URI, so that one test runs on both.

Under ctest one pair of PostgreSQL servers, started by the fixture test before the files,
serves every file (CHECKSUM_REGISTRY_POSTGRES names its description); a run by hand starts a
pair of its own for the session."""

import os
import sqlite3

import psycopg2
import pytest

from support.postgres import DESCRIPTION_VARIABLE, Pair, load_description

# The engines of `database`; a build may keep to some (CHECKSUM_REGISTRY_ENGINES).
ENGINES = tuple(os.environ.get("CHECKSUM_REGISTRY_ENGINES", "sqlite postgresql").split())


@pytest.fixture(scope="session")
def postgres_pair():
    """The shared pair: a primary with a synchronous standby. Tests must not stop, kill or
    promote it; those that do make their own (private_postgres_pair)."""
    description = os.environ.get(DESCRIPTION_VARIABLE)
    if description:
        yield load_description(description)
        return
    pair = Pair.create()
    try:
        yield pair
    finally:
        pair.remove()


@pytest.fixture
def private_postgres_pair():
    """A pair of the test's own, to kill, promote and stop; removed afterwards."""
    pair = Pair.create()
    try:
        yield pair
    finally:
        pair.remove()


@pytest.fixture(params=ENGINES)
def database(request, tmp_path):
    """`--db` for a new registry: a path in the test's folder, or the URI of a new database
    on the shared pair's primary."""
    if request.param == "sqlite":
        yield str(tmp_path / "registry.sqlite")
        return
    pair = request.getfixturevalue("postgres_pair")
    name = pair.create_database()
    yield pair.database_uri(name)
    pair.drop_database(name)


def is_postgres(db):
    return str(db).startswith("postgresql://")


def execute(db, statement, rows=((),)):
    """Runs `statement` (with ? for its parameters) once for each of `rows`, straight on the
    database behind `--db`, for what the registry's commands would never write; returns the
    number of rows it changed."""
    if is_postgres(db):
        connection = psycopg2.connect(db)
        try:
            with connection, connection.cursor() as cursor:
                changed = 0
                for row in rows:
                    cursor.execute(statement.replace("?", "%s"), row)
                    changed += max(cursor.rowcount, 0)
                return changed
        finally:
            connection.close()
    connection = sqlite3.connect(db)
    try:
        with connection:
            return sum(max(connection.execute(statement, row).rowcount, 0) for row in rows)
    finally:
        connection.close()


def query(db, statement):
    """The rows of `statement`, read beside the registry; the errors of either engine are
    DatabaseError."""
    if is_postgres(db):
        try:
            connection = psycopg2.connect(db)
        except psycopg2.Error as failure:
            raise DatabaseError(failure) from failure
        try:
            with connection, connection.cursor() as cursor:
                cursor.execute(statement)
                return cursor.fetchall()
        except psycopg2.Error as failure:
            raise DatabaseError(failure) from failure
        finally:
            connection.close()
    try:
        connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
        try:
            return connection.execute(statement).fetchall()
        finally:
            connection.close()
    except sqlite3.Error as failure:
        raise DatabaseError(failure) from failure


class DatabaseError(Exception):
    pass
