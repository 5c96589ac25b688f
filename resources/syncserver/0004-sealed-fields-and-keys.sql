-- What a note says reaches the server sealed by its devices: a field value of the kind "e" holds
-- bytes this server can't open. The keys it keeps are wrapped: each account's key pair for sharing
-- (the public half in the clear, the secret half sealed with the account key that only the
-- account's devices hold), and each zone's content keys, one copy per account that may read the
-- zone (the owner's sealed with its account key, a member's sealed to the member's public key).
-- A zone's content key changes, as a new generation, when a member is taken out; the member keeps
-- no copy of any.

CREATE TABLE tobu_data.account_keys (
    account text PRIMARY KEY,
    public_key bytea NOT NULL CHECK (octet_length(public_key) = 32),
    wrapped_secret bytea NOT NULL CHECK (octet_length(wrapped_secret) BETWEEN 1 AND 512)
);

CREATE TABLE tobu_data.content_keys (
    zone_id bigint NOT NULL REFERENCES tobu_data.zones ON DELETE CASCADE,
    account text NOT NULL,
    generation integer NOT NULL CHECK (generation >= 1),
    wrapped bytea NOT NULL CHECK (octet_length(wrapped) BETWEEN 1 AND 1024),
    PRIMARY KEY (zone_id, account, generation)
);

ALTER TABLE tobu_data.account_keys OWNER TO tobu_owner;
ALTER TABLE tobu_data.content_keys OWNER TO tobu_owner;

ALTER TABLE tobu_data.account_keys ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.account_keys FORCE ROW LEVEL SECURITY;
-- Public halves are for anyone who shares with the account; an account publishes its own once.
CREATE POLICY account_keys_read ON tobu_data.account_keys FOR SELECT USING (true);
CREATE POLICY account_keys_publish ON tobu_data.account_keys FOR INSERT WITH CHECK (account = session_user);

ALTER TABLE tobu_data.content_keys ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.content_keys FORCE ROW LEVEL SECURITY;
CREATE POLICY content_keys_read ON tobu_data.content_keys FOR SELECT
    USING (account = session_user OR zone_id = ANY ((SELECT tobu_data.owned_zones())::bigint[]));
-- Only the owner hands out a zone's keys, to itself or to someone the zone was shared with.
CREATE POLICY content_keys_give ON tobu_data.content_keys FOR INSERT
    WITH CHECK (zone_id = ANY ((SELECT tobu_data.owned_zones())::bigint[])
                AND (account = session_user
                     OR EXISTS (SELECT FROM tobu_data.members m
                                 WHERE m.zone_id = content_keys.zone_id AND m.account = content_keys.account)));
CREATE POLICY content_keys_take ON tobu_data.content_keys FOR DELETE
    USING (zone_id = ANY ((SELECT tobu_data.owned_zones())::bigint[]) OR account = session_user);

-- Sealed values travel as ["e", Base64] and are kept as bytes.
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
                        WHEN f.value ->> 0 IN ('x', 'e')
                            THEN ROW(f.key, f.value ->> 0, NULL, NULL, NULL, NULL, NULL,
                                     decode(f.value ->> 1, 'base64'))::tobu_data.field
                        ELSE tobu_data.field_problem(f.key, f.value)
                   END ORDER BY f.key), '{}')
          FROM jsonb_each(CASE WHEN jsonb_typeof(p_fields) = 'object' THEN p_fields ELSE '{}' END) f
         WHERE left(f.key, 1) <> '_');
END
$$;

CREATE OR REPLACE FUNCTION tobu_data.fields_to_wire(p_fields tobu_data.field[]) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce(jsonb_object_agg(f.name, jsonb_build_array(f.kind, CASE f.kind
               WHEN 's' THEN f.s
               WHEN 'i' THEN f.i::text
               WHEN 'd' THEN f.d::text
               WHEN 'b' THEN CASE WHEN f.b THEN '1' ELSE '0' END
               WHEN 't' THEN (extract(epoch FROM f.t) * 1000)::bigint::text
               WHEN 'x' THEN translate(encode(f.x, 'base64'), E'\n', '')
               WHEN 'e' THEN translate(encode(f.x, 'base64'), E'\n', '')
           END)), '{}')::text
      FROM unnest(p_fields) f
$$;

-- The account's published keys; no row before its first device published them.
CREATE FUNCTION tobu.account_keys(OUT public_key bytea, OUT wrapped_secret bytea) RETURNS SETOF record
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT k.public_key, k.wrapped_secret FROM tobu_data.account_keys k WHERE k.account = tobu_data.me()
$$;

-- Publishes the account's keys unless its keys are published already (by another of its devices
-- that came first); answers the keys that stand.
CREATE FUNCTION tobu.publish_account_keys(p_public bytea, p_wrapped bytea, OUT public_key bytea,
                                          OUT wrapped_secret bytea) RETURNS SETOF record
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
BEGIN
    INSERT INTO tobu_data.account_keys (account, public_key, wrapped_secret)
    VALUES (me, p_public, p_wrapped) ON CONFLICT (account) DO NOTHING;
    RETURN QUERY SELECT k.public_key, k.wrapped_secret FROM tobu_data.account_keys k WHERE k.account = me;
END
$$;

-- The content keys given to the account, of the zones it can read: zone string, generation,
-- the wrapped key.
CREATE FUNCTION tobu.content_keys()
RETURNS TABLE (zone text, generation integer, wrapped bytea)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT tobu_data.zone_string(z.owner, z.name), k.generation, k.wrapped
      FROM tobu_data.content_keys k JOIN tobu_data.zones z ON z.id = k.zone_id
     WHERE k.account = tobu_data.me() AND z.id = ANY (tobu_data.readable_zones())
     ORDER BY k.zone_id, k.generation
$$;

-- The owner keeps a content key of one of its zones for itself or for someone the zone is shared
-- with; a key kept already for that account and generation stays as it is. Answers whether it was
-- kept now. Those who read the zone hear of it, so that a member waiting for its key goes on.
CREATE FUNCTION tobu.give_content_key(p_zone text, p_account text, p_generation integer, p_wrapped bytea)
RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    zk record;
    zid bigint;
BEGIN
    SELECT * INTO zk FROM tobu_data.zone_key(p_zone);
    SELECT z.id INTO zid FROM tobu_data.zones z WHERE z.owner = zk.owner AND z.name = zk.name FOR UPDATE;
    IF zid IS NULL OR zk.owner IS DISTINCT FROM me THEN
        RAISE EXCEPTION 'no zone % of one''s own', p_zone USING ERRCODE = 'TB001';
    END IF;
    IF p_account IS DISTINCT FROM me
       AND NOT EXISTS (SELECT FROM tobu_data.members m WHERE m.zone_id = zid AND m.account = p_account) THEN
        RAISE EXCEPTION '% isn''t in the share', p_account USING ERRCODE = 'TB002';
    END IF;
    INSERT INTO tobu_data.content_keys (zone_id, account, generation, wrapped)
    VALUES (zid, p_account, p_generation, p_wrapped) ON CONFLICT DO NOTHING;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    IF p_account <> me THEN
        PERFORM tobu_data.notify_zones(ARRAY[zid]);
    END IF;
    RETURN true;
END
$$;

-- What the account's devices still owe the people it shares with: each member of its shared
-- zones who has published a key and lacks the zone's latest content key, with that key's
-- generation.
CREATE FUNCTION tobu.content_keys_owed()
RETURNS TABLE (zone text, account text, public_key bytea, generation integer)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    WITH latest AS (
        SELECT k.zone_id, max(k.generation) AS generation FROM tobu_data.content_keys k
         WHERE k.account = tobu_data.me() AND k.zone_id = ANY (tobu_data.owned_zones())
         GROUP BY k.zone_id)
    SELECT tobu_data.zone_string(z.owner, z.name), m.account, a.public_key, l.generation
      FROM latest l
      JOIN tobu_data.zones z ON z.id = l.zone_id AND z.shared
      JOIN tobu_data.members m ON m.zone_id = z.id
      JOIN tobu_data.account_keys a ON a.account = m.account
     WHERE NOT EXISTS (SELECT FROM tobu_data.content_keys k
                        WHERE k.zone_id = z.id AND k.account = m.account AND k.generation = l.generation)
     ORDER BY z.id, m.invited
$$;

-- The public keys of everyone in a zone the account can see (its owner and its members), for the
-- fingerprints people compare.
CREATE FUNCTION tobu.people_keys(p_zone text)
RETURNS TABLE (account text, public_key bytea)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    WITH z AS (
        SELECT z.id, z.owner FROM tobu_data.zone_key(p_zone) zk
          JOIN tobu_data.zones z ON z.owner = zk.owner AND z.name = zk.name
         WHERE z.id = ANY (tobu_data.known_zones())),
    people AS (
        SELECT z.owner AS account FROM z
        UNION
        SELECT m.account FROM tobu_data.members m JOIN z ON m.zone_id = z.id)
    SELECT p.account, a.public_key FROM people p JOIN tobu_data.account_keys a ON a.account = p.account
     ORDER BY p.account
$$;

-- Whether the account can read a zone now (its own, or one it joined).
CREATE FUNCTION tobu.can_read_zone(p_zone text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT FROM tobu_data.zone_key(p_zone) zk
                     JOIN tobu_data.zones z ON z.owner = zk.owner AND z.name = zk.name
                    WHERE z.id = ANY (tobu_data.readable_zones()))
$$;

-- Records of zones the account may write that still hold one of the named fields in the clear,
-- written before fields were sealed: at most p_limit of them, as fetches hand them out.
CREATE FUNCTION tobu.plain_records(p_fields text[], p_limit integer)
RETURNS TABLE (zone text, name text, rec_type text, change_tag text, fields text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT tobu_data.zone_string(z.owner, z.name), r.name, r.type, 't' || r.change_no,
           tobu_data.fields_to_wire(r.fields)
      FROM tobu_data.records r JOIN tobu_data.zones z ON z.id = r.zone_id
     WHERE r.zone_id = ANY (tobu_data.writable_zones()) AND NOT r.deleted
       AND r.type NOT IN ('SharedFolder', 'Share')
       AND EXISTS (SELECT FROM unnest(r.fields) f WHERE f.name = ANY (p_fields) AND f.kind IN ('s', 'x'))
     ORDER BY r.zone_id, r.change_no
     LIMIT greatest(p_limit, 1)
$$;

-- A member taken out keeps no content key of the zone; its owner's devices make the next one.
CREATE OR REPLACE FUNCTION tobu.remove_member(p_zone text, p_account text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    zid bigint := tobu_data.own_shared_zone(p_zone);
    n bigint;
BEGIN
    PERFORM tobu_data.me();
    PERFORM tobu_data.notify_zones(ARRAY[zid]);
    DELETE FROM tobu_data.members WHERE zone_id = zid AND account = p_account;
    IF NOT FOUND THEN
        RAISE EXCEPTION '% isn''t in the share', p_account USING ERRCODE = 'TB002';
    END IF;
    DELETE FROM tobu_data.content_keys WHERE zone_id = zid AND account = p_account;
    n := tobu_data.next_change(zid);
    UPDATE tobu_data.zones SET share_change = n WHERE id = zid;
    RETURN tobu_data.share_info(zid);
END
$$;

CREATE OR REPLACE FUNCTION tobu.end_share(p_zone text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    zk record;
    z record;
    n bigint;
BEGIN
    SELECT * INTO zk FROM tobu_data.zone_key(p_zone);
    SELECT * INTO z FROM tobu_data.zones WHERE owner = zk.owner AND name = zk.name FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'no zone %', p_zone USING ERRCODE = 'TB001';
    END IF;
    -- Told before they go, so that the members hear that they lost it.
    PERFORM tobu_data.notify_zones(ARRAY[z.id]);
    IF z.owner = me THEN
        IF NOT z.shared THEN
            RAISE EXCEPTION 'the zone % isn''t shared', p_zone USING ERRCODE = 'TB002';
        END IF;
        DELETE FROM tobu_data.members WHERE zone_id = z.id;
        DELETE FROM tobu_data.content_keys WHERE zone_id = z.id AND account <> me;
        UPDATE tobu_data.zones SET shared = false WHERE id = z.id;
    ELSE
        DELETE FROM tobu_data.members WHERE zone_id = z.id AND account = me;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'no zone %', p_zone USING ERRCODE = 'TB001';
        END IF;
        DELETE FROM tobu_data.content_keys WHERE zone_id = z.id AND account = me;
    END IF;
    n := tobu_data.next_change(z.id);
    UPDATE tobu_data.zones SET share_change = n WHERE id = z.id;
END
$$;

ALTER FUNCTION tobu.account_keys() OWNER TO tobu_owner;
ALTER FUNCTION tobu.publish_account_keys(bytea, bytea) OWNER TO tobu_owner;
ALTER FUNCTION tobu.content_keys() OWNER TO tobu_owner;
ALTER FUNCTION tobu.give_content_key(text, text, integer, bytea) OWNER TO tobu_owner;
ALTER FUNCTION tobu.content_keys_owed() OWNER TO tobu_owner;
ALTER FUNCTION tobu.people_keys(text) OWNER TO tobu_owner;
ALTER FUNCTION tobu.plain_records(text[], integer) OWNER TO tobu_owner;
ALTER FUNCTION tobu.can_read_zone(text) OWNER TO tobu_owner;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA tobu_data FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA tobu FROM PUBLIC;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tobu_data TO tobu_owner;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tobu TO tobu_users;
