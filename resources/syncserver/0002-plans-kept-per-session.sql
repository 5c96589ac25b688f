-- A first sync stores tens of thousands of records, one statement each, and what each statement
-- called cost more than storing the record: the row-level policies' zone lists and the field
-- conversion were SQL functions, parsed and planned again at every statement that used them, and
-- the conversion called a function (with its settings saved and restored) per field. As PL/pgSQL
-- they keep their plans for the session; the fields are converted by one statement. What each
-- function answers is unchanged.

CREATE OR REPLACE FUNCTION tobu_data.readable_zones() RETURNS bigint[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RETURN (SELECT coalesce(array_agg(id), '{}') FROM (
                SELECT z.id FROM tobu_data.zones z WHERE z.owner = session_user
                UNION ALL
                SELECT m.zone_id FROM tobu_data.members m WHERE m.account = session_user AND m.accepted) s);
END
$$;
CREATE OR REPLACE FUNCTION tobu_data.writable_zones() RETURNS bigint[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RETURN (SELECT coalesce(array_agg(id), '{}') FROM (
                SELECT z.id FROM tobu_data.zones z WHERE z.owner = session_user
                UNION ALL
                SELECT m.zone_id FROM tobu_data.members m
                 WHERE m.account = session_user AND m.accepted AND m.can_write) s);
END
$$;
CREATE OR REPLACE FUNCTION tobu_data.owned_zones() RETURNS bigint[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RETURN (SELECT coalesce(array_agg(z.id), '{}') FROM tobu_data.zones z WHERE z.owner = session_user);
END
$$;
CREATE OR REPLACE FUNCTION tobu_data.known_zones() RETURNS bigint[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RETURN (SELECT coalesce(array_agg(id), '{}') FROM (
                SELECT z.id FROM tobu_data.zones z WHERE z.owner = session_user
                UNION ALL
                SELECT m.zone_id FROM tobu_data.members m WHERE m.account = session_user) s);
END
$$;
CREATE OR REPLACE FUNCTION tobu_data.granted_write(p_zone bigint) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RETURN coalesce((SELECT m.can_write FROM tobu_data.members m
                      WHERE m.zone_id = p_zone AND m.account = session_user), false);
END
$$;

-- The conversion runs only inside the account functions, under their fixed search_path.

-- Raises the error of a field that can't be read: no value, or a kind nobody knows.
CREATE FUNCTION tobu_data.field_problem(p_name text, p_value jsonb) RETURNS tobu_data.field
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF jsonb_typeof(p_value) IS DISTINCT FROM 'array' OR p_value ->> 1 IS NULL THEN
        RAISE EXCEPTION 'field % has no value', p_name USING ERRCODE = 'TB005';
    END IF;
    RAISE EXCEPTION 'field % has the unknown kind %', p_name, p_value ->> 0 USING ERRCODE = 'TB005';
END
$$;

CREATE OR REPLACE FUNCTION tobu_data.fields_from_wire(p_fields jsonb) RETURNS tobu_data.field[]
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(
                   CASE WHEN jsonb_typeof(f.value) IS DISTINCT FROM 'array' OR f.value ->> 1 IS NULL
                            THEN tobu_data.field_problem(f.key, f.value)
                        WHEN f.value ->> 0 = 's'
                            THEN ROW(f.key, 's', NULL, NULL, NULL, NULL, f.value ->> 1, NULL)::tobu_data.field
                        WHEN f.value ->> 0 = 'i'
                            THEN ROW(f.key, 'i', (f.value ->> 1)::bigint, NULL, NULL, NULL, NULL, NULL)::tobu_data.field
                        WHEN f.value ->> 0 = 'd'
                            THEN ROW(f.key, 'd', NULL, (f.value ->> 1)::double precision, NULL, NULL, NULL,
                                     NULL)::tobu_data.field
                        WHEN f.value ->> 0 = 'b'
                            THEN ROW(f.key, 'b', NULL, NULL, (f.value ->> 1)::boolean, NULL, NULL, NULL)::tobu_data.field
                        WHEN f.value ->> 0 = 't'
                            THEN ROW(f.key, 't', NULL, NULL, NULL,
                                     timestamptz 'epoch' + (f.value ->> 1)::bigint * interval '1 millisecond', NULL,
                                     NULL)::tobu_data.field
                        WHEN f.value ->> 0 = 'x'
                            THEN ROW(f.key, 'x', NULL, NULL, NULL, NULL, NULL,
                                     decode(f.value ->> 1, 'base64'))::tobu_data.field
                        ELSE tobu_data.field_problem(f.key, f.value)
                   END ORDER BY f.key), '{}')
          FROM jsonb_each(CASE WHEN jsonb_typeof(p_fields) = 'object' THEN p_fields ELSE '{}' END) f
         WHERE left(f.key, 1) <> '_');
END
$$;

ALTER FUNCTION tobu_data.field_problem(text, jsonb) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.fields_from_wire(jsonb) OWNER TO tobu_owner;
REVOKE ALL ON FUNCTION tobu_data.field_problem(text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tobu_data.field_problem(text, jsonb) TO tobu_owner;

-- Records' fields are compressed with LZ4 where the server has it: PostgreSQL's own method takes
-- several times as long for texts of a note's size, and a first sync compresses every one.
DO $$
BEGIN
    ALTER TABLE tobu_data.records ALTER COLUMN fields SET COMPRESSION lz4;
EXCEPTION WHEN feature_not_supported THEN
    NULL;
END
$$;
