-- The sync server: zones of records that belong to accounts, shared zone-wide with other
-- accounts, and a feed of changes per zone. Run once by a superuser, inside one transaction.
--
-- Three roles hold it together:
--   tobu_owner  owns the tables and the functions of schema tobu. Its tables force row-level
--               security on it, so even its own functions see only what the session's account
--               may see.
--   tobu_gate   owns the few functions that answer which zones an account may read or write,
--               for the policies themselves; it bypasses row-level security and can only read.
--   tobu_users  every account is a login role in it; it may connect and run the functions of
--               schema tobu, and has no right on any table.
-- The account of a call is always session_user: a function can't be told whom it acts for.

DO $roles$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'tobu_owner') THEN
        CREATE ROLE tobu_owner NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'tobu_gate') THEN
        CREATE ROLE tobu_gate NOLOGIN BYPASSRLS;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'tobu_users') THEN
        CREATE ROLE tobu_users NOLOGIN;
    END IF;
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO tobu_users', current_database());
END
$roles$;

REVOKE ALL ON SCHEMA public FROM PUBLIC;

CREATE SCHEMA tobu_data AUTHORIZATION tobu_owner;
CREATE SCHEMA tobu AUTHORIZATION tobu_owner;
GRANT USAGE ON SCHEMA tobu_data TO tobu_gate;
GRANT USAGE ON SCHEMA tobu TO tobu_users;
ALTER DEFAULT PRIVILEGES IN SCHEMA tobu, tobu_data REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;

-- This server, so that a client can tell it from another one at the same address.
CREATE TABLE tobu_data.server (
    id uuid NOT NULL DEFAULT gen_random_uuid() PRIMARY KEY,
    one boolean NOT NULL DEFAULT true UNIQUE CHECK (one)
);
INSERT INTO tobu_data.server DEFAULT VALUES;

-- Every change of every zone takes the next number. A zone's changes take theirs under that
-- zone's row lock, held until they commit, so a zone's changes commit in the order of their
-- numbers and a reader never sees a later number of a zone before an earlier one.
CREATE SEQUENCE tobu_data.change_numbers AS bigint;

CREATE TABLE tobu_data.zones (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    owner text NOT NULL,
    name text NOT NULL CHECK (length(name) BETWEEN 1 AND 255 AND name !~ '[[:cntrl:]]'),
    -- The number of the zone's latest change, its share's included.
    last_change bigint NOT NULL DEFAULT 0,
    shared boolean NOT NULL DEFAULT false,
    share_title text CHECK (length(share_title) <= 1000),
    -- The number of the latest change of the share (made, a member invited, accepted or gone,
    -- ended); 0 while it never was shared.
    share_change bigint NOT NULL DEFAULT 0,
    UNIQUE (owner, name)
);

CREATE TABLE tobu_data.members (
    zone_id bigint NOT NULL REFERENCES tobu_data.zones ON DELETE CASCADE,
    account text NOT NULL,
    can_write boolean NOT NULL,
    accepted boolean NOT NULL DEFAULT false,
    -- The change number of the invitation: the members' order in the share.
    invited bigint NOT NULL,
    PRIMARY KEY (zone_id, account)
);
CREATE INDEX members_by_account ON tobu_data.members (account);

-- One field of a record, its kind kept apart: i int, d double, b bool, t date, s text, x bytes.
CREATE TYPE tobu_data.field AS (
    name text,
    kind "char",
    i bigint,
    d double precision,
    b boolean,
    t timestamptz,
    s text,
    x bytea
);

CREATE TABLE tobu_data.records (
    zone_id bigint NOT NULL REFERENCES tobu_data.zones ON DELETE CASCADE,
    name text NOT NULL CHECK (length(name) BETWEEN 1 AND 1024),
    type text NOT NULL CHECK (length(type) <= 255),
    fields tobu_data.field[], -- none once deleted
    -- Its latest change; the change tag is "t" and this number.
    change_no bigint NOT NULL,
    by_account text NOT NULL,
    -- A deleted record stays as a tombstone, so a fetch from the beginning hears of it.
    deleted boolean NOT NULL DEFAULT false,
    PRIMARY KEY (zone_id, name)
);
CREATE INDEX records_feed ON tobu_data.records (zone_id, change_no);

-- The notification channel of each account that listens: a random name, so that nobody else
-- can listen in on when someone's zones change.
CREATE TABLE tobu_data.channels (
    account text PRIMARY KEY,
    channel text NOT NULL UNIQUE
);

ALTER TABLE tobu_data.server OWNER TO tobu_owner;
ALTER TABLE tobu_data.zones OWNER TO tobu_owner;
ALTER TABLE tobu_data.members OWNER TO tobu_owner;
ALTER TABLE tobu_data.records OWNER TO tobu_owner;
ALTER TABLE tobu_data.channels OWNER TO tobu_owner;
ALTER SEQUENCE tobu_data.change_numbers OWNER TO tobu_owner;
ALTER TYPE tobu_data.field OWNER TO tobu_owner;
GRANT SELECT ON tobu_data.zones, tobu_data.members, tobu_data.channels TO tobu_gate;

-- The account of the session, when it is one this server can name in zone strings.
CREATE FUNCTION tobu_data.me() RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF session_user !~ '^[a-z0-9][a-z0-9_.-]{0,62}$' THEN
        RAISE EXCEPTION 'the account % can''t sync', session_user USING ERRCODE = 'TB004';
    END IF;
    RETURN session_user;
END
$$;

-- The zones the session's account owns or has joined (reading), owns or has joined with write
-- permission (writing), owns, or owns or was invited to (knowing).
CREATE FUNCTION tobu_data.readable_zones() RETURNS bigint[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce(array_agg(id), '{}') FROM (
        SELECT z.id FROM tobu_data.zones z WHERE z.owner = session_user
        UNION ALL
        SELECT m.zone_id FROM tobu_data.members m WHERE m.account = session_user AND m.accepted) s
$$;
CREATE FUNCTION tobu_data.writable_zones() RETURNS bigint[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce(array_agg(id), '{}') FROM (
        SELECT z.id FROM tobu_data.zones z WHERE z.owner = session_user
        UNION ALL
        SELECT m.zone_id FROM tobu_data.members m
         WHERE m.account = session_user AND m.accepted AND m.can_write) s
$$;
CREATE FUNCTION tobu_data.owned_zones() RETURNS bigint[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce(array_agg(z.id), '{}') FROM tobu_data.zones z WHERE z.owner = session_user
$$;
CREATE FUNCTION tobu_data.known_zones() RETURNS bigint[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce(array_agg(id), '{}') FROM (
        SELECT z.id FROM tobu_data.zones z WHERE z.owner = session_user
        UNION ALL
        SELECT m.zone_id FROM tobu_data.members m WHERE m.account = session_user) s
$$;
-- Whether the session's account was granted writing in the zone, as stored before the statement.
CREATE FUNCTION tobu_data.granted_write(p_zone bigint) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce((SELECT m.can_write FROM tobu_data.members m
                      WHERE m.zone_id = p_zone AND m.account = session_user), false)
$$;
-- Tells every account that sees one of the zones (owner, members, the invited) that it changed.
-- Delivered when the change commits, not at all when it doesn't.
CREATE FUNCTION tobu_data.notify_zones(p_zones bigint[]) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT pg_catalog.pg_notify(c.channel, '') FROM tobu_data.channels c
     WHERE c.account IN (SELECT z.owner FROM tobu_data.zones z WHERE z.id = ANY (p_zones)
                         UNION
                         SELECT m.account FROM tobu_data.members m WHERE m.zone_id = ANY (p_zones))
$$;
ALTER FUNCTION tobu_data.readable_zones() OWNER TO tobu_gate;
ALTER FUNCTION tobu_data.writable_zones() OWNER TO tobu_gate;
ALTER FUNCTION tobu_data.owned_zones() OWNER TO tobu_gate;
ALTER FUNCTION tobu_data.known_zones() OWNER TO tobu_gate;
ALTER FUNCTION tobu_data.granted_write(bigint) OWNER TO tobu_gate;
ALTER FUNCTION tobu_data.notify_zones(bigint[]) OWNER TO tobu_gate;

-- The second wall: whatever a function does, it touches only rows its session's account may.
ALTER TABLE tobu_data.server ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.server FORCE ROW LEVEL SECURITY;
CREATE POLICY server_read ON tobu_data.server FOR SELECT USING (true);

ALTER TABLE tobu_data.zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.zones FORCE ROW LEVEL SECURITY;
-- A zone of one's own is seen as soon as it is made: making one that may exist reads it back.
CREATE POLICY zones_read ON tobu_data.zones FOR SELECT
    USING (owner = session_user OR id = ANY ((SELECT tobu_data.known_zones())::bigint[]));
CREATE POLICY zones_make ON tobu_data.zones FOR INSERT
    WITH CHECK (owner = session_user);
CREATE POLICY zones_change ON tobu_data.zones FOR UPDATE
    USING (id = ANY ((SELECT tobu_data.known_zones())::bigint[]))
    WITH CHECK (id = ANY ((SELECT tobu_data.known_zones())::bigint[]));

ALTER TABLE tobu_data.members ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.members FORCE ROW LEVEL SECURITY;
CREATE POLICY members_read ON tobu_data.members FOR SELECT
    USING (zone_id = ANY ((SELECT tobu_data.known_zones())::bigint[]));
CREATE POLICY members_invite ON tobu_data.members FOR INSERT
    WITH CHECK (zone_id = ANY ((SELECT tobu_data.owned_zones())::bigint[]));
-- The owner changes a member's grant; a member only accepts, never raising their own grant.
CREATE POLICY members_change ON tobu_data.members FOR UPDATE
    USING (zone_id = ANY ((SELECT tobu_data.owned_zones())::bigint[]) OR account = session_user)
    WITH CHECK (zone_id = ANY ((SELECT tobu_data.owned_zones())::bigint[])
                OR (account = session_user AND (NOT can_write OR tobu_data.granted_write(zone_id))));
CREATE POLICY members_remove ON tobu_data.members FOR DELETE
    USING (zone_id = ANY ((SELECT tobu_data.owned_zones())::bigint[]) OR account = session_user);

ALTER TABLE tobu_data.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.records FORCE ROW LEVEL SECURITY;
CREATE POLICY records_read ON tobu_data.records FOR SELECT
    USING (zone_id = ANY ((SELECT tobu_data.readable_zones())::bigint[]));
CREATE POLICY records_write ON tobu_data.records FOR INSERT
    WITH CHECK (zone_id = ANY ((SELECT tobu_data.writable_zones())::bigint[]) AND by_account = session_user);
CREATE POLICY records_change ON tobu_data.records FOR UPDATE
    USING (zone_id = ANY ((SELECT tobu_data.writable_zones())::bigint[]))
    WITH CHECK (zone_id = ANY ((SELECT tobu_data.writable_zones())::bigint[]) AND by_account = session_user);

ALTER TABLE tobu_data.channels ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.channels FORCE ROW LEVEL SECURITY;
CREATE POLICY channels_own ON tobu_data.channels FOR ALL
    USING (account = session_user) WITH CHECK (account = session_user);

-- Zone strings, as the session's account writes them: "" for its main zone "VellZone", the name,
-- "|" and "__defaultOwner__" for its other zones, the name, "|" and the owner for other people's.
CREATE FUNCTION tobu_data.zone_string(p_owner text, p_name text) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT CASE WHEN p_owner = session_user AND p_name = 'VellZone' THEN ''
                WHEN p_owner = session_user THEN p_name || '|__defaultOwner__'
                ELSE p_name || '|' || p_owner END
$$;

-- The owner and name a zone string stands for; none of either for a string without "|".
CREATE FUNCTION tobu_data.zone_key(p_zone text, OUT owner text, OUT name text)
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    parts text[];
BEGIN
    IF p_zone = '' THEN
        owner := session_user;
        name := 'VellZone';
        RETURN;
    END IF;
    parts := regexp_match(p_zone, '^(.*)\|([^|]*)$');
    IF parts IS NULL OR parts[1] = '' THEN
        RETURN;
    END IF;
    name := parts[1];
    owner := CASE WHEN parts[2] = '__defaultOwner__' THEN session_user ELSE parts[2] END;
END
$$;

-- A field as the client sends it: [kind, value as text].
CREATE FUNCTION tobu_data.field_from_wire(p_name text, p_value jsonb) RETURNS tobu_data.field
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    k text := p_value ->> 0;
    v text := p_value ->> 1;
BEGIN
    IF jsonb_typeof(p_value) <> 'array' OR v IS NULL THEN
        RAISE EXCEPTION 'field % has no value', p_name USING ERRCODE = 'TB005';
    END IF;
    RETURN CASE k
        WHEN 's' THEN ROW(p_name, 's', NULL, NULL, NULL, NULL, v, NULL)::tobu_data.field
        WHEN 'i' THEN ROW(p_name, 'i', v::bigint, NULL, NULL, NULL, NULL, NULL)::tobu_data.field
        WHEN 'd' THEN ROW(p_name, 'd', NULL, v::double precision, NULL, NULL, NULL, NULL)::tobu_data.field
        WHEN 'b' THEN ROW(p_name, 'b', NULL, NULL, v::boolean, NULL, NULL, NULL)::tobu_data.field
        WHEN 't' THEN ROW(p_name, 't', NULL, NULL, NULL,
                          timestamptz 'epoch' + v::bigint * interval '1 millisecond', NULL, NULL)::tobu_data.field
        WHEN 'x' THEN ROW(p_name, 'x', NULL, NULL, NULL, NULL, NULL, decode(v, 'base64'))::tobu_data.field
        ELSE tobu_data.bad_field(p_name, k)
    END;
END
$$;
CREATE FUNCTION tobu_data.bad_field(p_name text, p_kind text) RETURNS tobu_data.field
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RAISE EXCEPTION 'field % has the unknown kind %', p_name, p_kind USING ERRCODE = 'TB005';
END
$$;

-- The fields of a record as sent; those whose names begin with "_" are the server's to give.
CREATE FUNCTION tobu_data.fields_from_wire(p_fields jsonb) RETURNS tobu_data.field[]
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce(array_agg(tobu_data.field_from_wire(f.key, f.value) ORDER BY f.key), '{}')
      FROM jsonb_each(CASE WHEN jsonb_typeof(p_fields) = 'object' THEN p_fields ELSE '{}' END) f
     WHERE left(f.key, 1) <> '_'
$$;

-- Fields as the client reads them, in the form it sends them, as JSON text.
CREATE FUNCTION tobu_data.fields_to_wire(p_fields tobu_data.field[]) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce(jsonb_object_agg(f.name, jsonb_build_array(f.kind, CASE f.kind
               WHEN 's' THEN f.s
               WHEN 'i' THEN f.i::text
               WHEN 'd' THEN f.d::text
               WHEN 'b' THEN CASE WHEN f.b THEN '1' ELSE '0' END
               WHEN 't' THEN (extract(epoch FROM f.t) * 1000)::bigint::text
               WHEN 'x' THEN translate(encode(f.x, 'base64'), E'\n', '')
           END)), '{}')::text
      FROM unnest(p_fields) f
$$;

-- The author as the session's account reads it.
CREATE FUNCTION tobu_data.author(p_account text) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT CASE WHEN p_account = session_user THEN '__defaultOwner__' ELSE p_account END
$$;

-- The share of a zone as the session's account sees it, in the form of a record's fields:
-- "people" (everyone in the share: account, tab, name), "me" and "myName" (the session's account
-- when it is in the share), "title", "permission" (what the session's account may do) and
-- "participants" (the others who have joined, by name). Names are account names.
CREATE FUNCTION tobu_data.share_fields(p_zone bigint) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    WITH z AS (SELECT * FROM tobu_data.zones WHERE id = p_zone),
    people AS (
        SELECT z.owner AS account, true AS can_write, true AS accepted, 0::bigint AS ord FROM z
        UNION ALL
        SELECT m.account, m.can_write, m.accepted, m.invited FROM tobu_data.members m WHERE m.zone_id = p_zone),
    mine AS (SELECT * FROM people WHERE account = session_user)
    SELECT jsonb_build_object(
        'people', jsonb_build_array('s', coalesce((SELECT string_agg(p.account || E'\t' || p.account, E'\n' ORDER BY p.ord, p.account) FROM people p), '')),
        'me', jsonb_build_array('s', coalesce((SELECT account FROM mine), '')),
        'myName', jsonb_build_array('s', coalesce((SELECT account FROM mine), '')),
        'title', jsonb_build_array('s', coalesce((SELECT share_title FROM z), 'Shared Folder')),
        'permission', jsonb_build_array('s', CASE WHEN (SELECT NOT can_write FROM mine) THEN 'readOnly' ELSE 'readWrite' END),
        'participants', jsonb_build_array('s', coalesce((SELECT string_agg(p.account, E'\n' ORDER BY p.ord, p.account) FROM people p WHERE p.accepted AND p.account <> session_user), ''))
    )::text
$$;

-- A share as the share operations answer it.
CREATE FUNCTION tobu_data.share_info(p_zone bigint) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT jsonb_build_object(
        'zone', tobu_data.zone_string(z.owner, z.name),
        'owner', z.owner,
        'title', z.share_title,
        'changeTag', 't' || z.share_change,
        'members', coalesce((SELECT jsonb_agg(jsonb_build_object('account', m.account, 'canWrite', m.can_write,
                                                                  'accepted', m.accepted) ORDER BY m.invited)
                               FROM tobu_data.members m WHERE m.zone_id = z.id), '[]'),
        'fields', tobu_data.share_fields(z.id)::jsonb)
      FROM tobu_data.zones z WHERE z.id = p_zone AND z.shared
$$;

-- Takes the next change number for a zone whose row the caller has locked, and records it as
-- the zone's latest.
CREATE FUNCTION tobu_data.next_change(p_zone bigint) RETURNS bigint
LANGUAGE sql VOLATILE SET search_path = pg_catalog, pg_temp AS $$
    UPDATE tobu_data.zones SET last_change = nextval('tobu_data.change_numbers')
     WHERE id = p_zone RETURNING last_change
$$;

-- The live record a save or delete that didn't go through ran into, as the sender's account reads
-- it; none of its columns when nothing live has the name.
CREATE FUNCTION tobu_data.stored_instead(p_zone bigint, p_name text, OUT rec_type text, OUT change_tag text,
                                         OUT by_account text, OUT fields text)
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT s.type, 't' || s.change_no, tobu_data.author(s.by_account), tobu_data.fields_to_wire(s.fields)
      FROM tobu_data.records s WHERE s.zone_id = p_zone AND s.name = p_name AND NOT s.deleted
$$;

---------------------------------------------------------------------------------------------------
-- What accounts call.

-- The account the session acts for.
CREATE FUNCTION tobu.whoami() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT tobu_data.me()
$$;

-- Makes the account's own zones that don't exist yet.
CREATE FUNCTION tobu.ensure_zones(p_names text[]) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
BEGIN
    IF EXISTS (SELECT FROM unnest(p_names) n WHERE n IS NULL OR length(n) NOT BETWEEN 1 AND 255
                                                   OR n ~ '[[:cntrl:]]') THEN
        RAISE EXCEPTION 'a zone name must be 1 to 255 characters without control characters'
            USING ERRCODE = 'TB005';
    END IF;
    INSERT INTO tobu_data.zones (owner, name)
    SELECT me, n FROM unnest(p_names) n ORDER BY n
    ON CONFLICT (owner, name) DO NOTHING;
END
$$;

-- Saves and deletes records, each on its own: a save goes through when it names the change tag
-- of the record as stored (or none, for a record that doesn't exist or was deleted), a delete
-- when it names none or that tag. Saves come first, in order, then deletes. One row per item
-- (saves numbered from 0, then deletes), with its outcome:
--   saved     stored with a new change tag
--   deleted   gone, or nothing there to delete
--   changed   the stored record has another tag: the row holds it
--   unknown   a save with a tag of a record that doesn't exist
--   denied    the account may only read the zone (or the item is a share)
--   nozone    no such zone, or one the account can't see
--   toolarge  more than the server keeps in one record
CREATE FUNCTION tobu.send(p_saves jsonb, p_deletes jsonb)
RETURNS TABLE (item integer, outcome text, rec_type text, change_tag text, by_account text, fields text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    zmap jsonb := '{}';
    locked bigint[];
    perm text;
    changed bigint[] := '{}';
    e jsonb;
    del boolean;
    i integer := 0;
    z jsonb;
    zid bigint;
    nm text;
    tag text;
    n bigint;
    k record;
BEGIN
    IF jsonb_typeof(p_saves) IS DISTINCT FROM 'array' OR jsonb_typeof(p_deletes) IS DISTINCT FROM 'array' THEN
        RAISE EXCEPTION 'saves and deletes are two arrays' USING ERRCODE = 'TB005';
    END IF;

    -- Every zone the call names, with what the account may do there: "w" write, "r" read.
    FOR k IN
        SELECT s.zs, zk.owner, zk.name
          FROM (SELECT DISTINCT x ->> 'z' AS zs
                  FROM (SELECT jsonb_array_elements(p_saves) UNION ALL SELECT jsonb_array_elements(p_deletes)) e(x)) s,
               LATERAL tobu_data.zone_key(coalesce(s.zs, '')) zk
    LOOP
        SELECT z.id, CASE WHEN z.owner = me THEN 'w'
                          WHEN m.can_write THEN 'w'
                          ELSE 'r' END
          INTO zid, perm
          FROM tobu_data.zones z
          LEFT JOIN tobu_data.members m ON m.zone_id = z.id AND m.account = me
         WHERE z.owner = k.owner AND z.name = k.name AND (z.owner = me OR m.accepted);
        IF FOUND THEN
            zmap := zmap || jsonb_build_object(k.zs, jsonb_build_array(zid, perm));
        END IF;
    END LOOP;

    -- Locked in one order, so that two sends never wait for each other in a circle.
    SELECT array_agg((j.value ->> 0)::bigint ORDER BY (j.value ->> 0)::bigint) INTO locked FROM jsonb_each(zmap) j;
    PERFORM 1 FROM tobu_data.zones z WHERE z.id = ANY (locked) ORDER BY z.id FOR UPDATE;

    FOR e, del IN
        SELECT w.x, w.del FROM (
            SELECT a.x, false AS del, a.n FROM jsonb_array_elements(p_saves) WITH ORDINALITY a(x, n)
            UNION ALL
            SELECT a.x, true, a.n FROM jsonb_array_elements(p_deletes) WITH ORDINALITY a(x, n)) w
         ORDER BY w.del, w.n
    LOOP
        item := i;
        i := i + 1;
        rec_type := NULL; change_tag := NULL; by_account := NULL; fields := NULL;
        z := zmap -> coalesce(e ->> 'z', '');
        nm := e ->> 'n';
        tag := e ->> 'g';
        IF z IS NULL THEN
            -- Nothing is written in a zone the account can't see, and it holds nothing of the
            -- account's own to delete.
            outcome := CASE WHEN del THEN 'deleted' ELSE 'nozone' END;
        ELSIF z ->> 1 <> 'w' OR nm = 'cloudkit.zoneshare' OR (NOT del AND e ->> 't' = 'Share') THEN
            outcome := 'denied';
        ELSIF del THEN
            zid := (z ->> 0)::bigint;
            UPDATE tobu_data.records s
               SET fields = NULL, deleted = true, change_no = nextval('tobu_data.change_numbers'), by_account = me
             WHERE s.zone_id = zid AND s.name = nm AND NOT s.deleted AND (tag IS NULL OR 't' || s.change_no = tag);
            IF FOUND THEN
                outcome := 'deleted';
                changed := changed || zid;
            ELSE
                SELECT x.rec_type, x.change_tag, x.by_account, x.fields INTO rec_type, change_tag, by_account, fields
                  FROM tobu_data.stored_instead(zid, nm) x;
                outcome := CASE WHEN change_tag IS NULL THEN 'deleted' ELSE 'changed' END;
            END IF;
        ELSIF nm IS NULL OR length(nm) NOT BETWEEN 1 AND 1024 OR length(coalesce(e ->> 't', '')) > 255 THEN
            RAISE EXCEPTION 'a record needs a name of 1 to 1024 characters and a type of at most 255'
                USING ERRCODE = 'TB005';
        ELSIF octet_length(coalesce(e -> 'f', '{}')::text) > 67108864 THEN
            outcome := 'toolarge';
        ELSE
            zid := (z ->> 0)::bigint;
            IF tag IS NULL THEN
                INSERT INTO tobu_data.records AS s (zone_id, name, type, fields, change_no, by_account, deleted)
                VALUES (zid, nm, coalesce(e ->> 't', ''), tobu_data.fields_from_wire(e -> 'f'),
                        nextval('tobu_data.change_numbers'), me, false)
                ON CONFLICT (zone_id, name) DO UPDATE
                   SET type = excluded.type, fields = excluded.fields, change_no = excluded.change_no,
                       by_account = excluded.by_account, deleted = false
                 WHERE s.deleted
                RETURNING s.change_no INTO n;
            ELSE
                UPDATE tobu_data.records s
                   SET type = coalesce(e ->> 't', ''), fields = tobu_data.fields_from_wire(e -> 'f'),
                       change_no = nextval('tobu_data.change_numbers'), by_account = me
                 WHERE s.zone_id = zid AND s.name = nm AND NOT s.deleted AND 't' || s.change_no = tag
                RETURNING s.change_no INTO n;
            END IF;
            IF FOUND THEN
                outcome := 'saved';
                change_tag := 't' || n;
                by_account := '__defaultOwner__';
                changed := changed || zid;
            ELSE
                SELECT x.rec_type, x.change_tag, x.by_account, x.fields INTO rec_type, change_tag, by_account, fields
                  FROM tobu_data.stored_instead(zid, nm) x;
                outcome := CASE WHEN change_tag IS NULL THEN 'unknown' ELSE 'changed' END;
            END IF;
        END IF;
        RETURN NEXT;
    END LOOP;

    IF cardinality(changed) > 0 THEN
        UPDATE tobu_data.zones z
           SET last_change = greatest(z.last_change, (SELECT max(s.change_no) FROM tobu_data.records s
                                                       WHERE s.zone_id = z.id))
         WHERE z.id IN (SELECT DISTINCT unnest(changed));
        PERFORM tobu_data.notify_zones(changed);
    END IF;
END
$$;

-- What changed since a token, in the zones the account can read now, at most p_limit changes
-- and about p_max_bytes of fields (but always at least one change when there is one). Rows:
--   r  a record changed: zone, name, type, change tag, author, fields
--   d  a record deleted: zone, name
--   s  a zone's share changed: its "Share" record as this account sees it
--   x  a zone the token knew and the account can't read any more: zone
--   k  last: the next token in fields, "more" or "done" in name, and in rec_type "switched" when
--      the token given was another server's or another account's (and so was not used)
-- A token records, per zone, the number of the last change handed out; zones not in it are
-- handed out from their beginning. Every page that says more is coming holds a change.
CREATE FUNCTION tobu.fetch_changes(p_token jsonb, p_limit integer, p_max_bytes bigint)
RETURNS TABLE (kind text, zone text, name text, rec_type text, change_tag text, by_account text, fields text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    sid text := (SELECT s.id::text FROM tobu_data.server s);
    given jsonb := '{}';
    switched boolean := false;
    own jsonb := '{}';
    others jsonb := '{}';
    seen bigint[] := '{}';
    remaining integer := greatest(p_limit, 1);
    budget bigint := greatest(p_max_bytes, 1);
    used bigint := 0;
    more boolean := false;
    v record;
    c record;
    since bigint;
    reached bigint;
    entry jsonb;
    w text;
BEGIN
    IF p_token IS NOT NULL THEN
        IF p_token #>> '{privateState,server}' = sid AND p_token #>> '{privateState,account}' = me THEN
            given := coalesce(p_token #> '{privateState,zones}', '{}') || coalesce(p_token #> '{sharedState,zones}', '{}');
            IF jsonb_typeof(given) <> 'object' THEN
                given := '{}';
            END IF;
        ELSE
            switched := true;
        END IF;
    END IF;

    FOR v IN
        SELECT z.id, z.owner, z.name, z.last_change, z.shared, z.share_change,
               tobu_data.zone_string(z.owner, z.name) AS zs
          FROM tobu_data.zones z
         WHERE z.id = ANY (tobu_data.readable_zones())
         ORDER BY z.id
    LOOP
        seen := seen || v.id;
        since := CASE WHEN jsonb_typeof(given -> v.id::text -> 0) = 'number'
                      THEN (given -> v.id::text ->> 0)::bigint ELSE 0 END;
        reached := since;
        IF NOT more THEN
            FOR c IN
                SELECT * FROM (
                    SELECT r.change_no AS no, CASE WHEN r.deleted THEN 'd' ELSE 'r' END AS k, r.name AS nm,
                           r.type, r.by_account, r.fields
                      FROM tobu_data.records r
                     WHERE r.zone_id = v.id AND r.change_no > since
                     ORDER BY r.change_no
                     LIMIT remaining + 1) rs
                UNION ALL
                SELECT v.share_change, CASE WHEN v.shared THEN 's' ELSE 'd' END, 'cloudkit.zoneshare',
                       'Share', NULL, NULL
                 WHERE v.share_change > since AND (v.shared OR since > 0)
                ORDER BY 1
            LOOP
                IF c.k = 'r' THEN
                    w := tobu_data.fields_to_wire(c.fields);
                ELSIF c.k = 's' THEN
                    w := tobu_data.share_fields(v.id);
                ELSE
                    w := NULL;
                END IF;
                IF remaining = 0 OR (used > 0 AND used + coalesce(octet_length(w), 0) > budget) THEN
                    more := true;
                    EXIT;
                END IF;
                kind := c.k;
                zone := v.zs;
                name := c.nm;
                rec_type := CASE WHEN c.k = 'd' THEN NULL ELSE c.type END;
                change_tag := CASE WHEN c.k = 'd' THEN NULL ELSE 't' || c.no END;
                by_account := CASE WHEN c.k = 'r' THEN tobu_data.author(c.by_account) END;
                fields := w;
                RETURN NEXT;
                remaining := remaining - 1;
                used := used + coalesce(octet_length(w), 0) + octet_length(c.nm);
                reached := c.no;
            END LOOP;
            IF NOT more THEN
                reached := greatest(v.last_change, since);
            END IF;
        END IF;
        -- A zone not reached at all keeps its place; one never handed out stays out of the token.
        IF reached > 0 OR given ? v.id::text THEN
            entry := jsonb_build_object(v.id::text, jsonb_build_array(reached, v.zs));
            IF v.owner = me THEN
                own := own || entry;
            ELSE
                others := others || entry;
            END IF;
        END IF;
    END LOOP;

    -- Zones the account could read when the token was made and can't now; the token forgets them.
    FOR c IN SELECT g.key, g.value FROM jsonb_each(given) g
              WHERE NOT (g.key = ANY (seen::text[]))
    LOOP
        kind := 'x';
        zone := c.value ->> 1;
        name := NULL; rec_type := NULL; change_tag := NULL; by_account := NULL; fields := NULL;
        IF zone IS NOT NULL THEN
            RETURN NEXT;
        END IF;
    END LOOP;

    kind := 'k';
    zone := NULL;
    name := CASE WHEN more THEN 'more' ELSE 'done' END;
    rec_type := CASE WHEN switched THEN 'switched' END;
    change_tag := NULL;
    by_account := NULL;
    fields := jsonb_build_object(
        'privateState', jsonb_build_object('server', sid, 'account', me, 'zones', own),
        'sharedState', jsonb_build_object('zones', others))::text;
    RETURN NEXT;
END
$$;

-- The channel to LISTEN on for changes to the account's zones; made at the first call.
CREATE FUNCTION tobu.listen_channel() RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    ch text;
BEGIN
    SELECT c.channel INTO ch FROM tobu_data.channels c WHERE c.account = me;
    IF NOT FOUND THEN
        INSERT INTO tobu_data.channels (account, channel)
        VALUES (me, 'tobu_' || replace(gen_random_uuid()::text, '-', ''))
        ON CONFLICT (account) DO NOTHING;
        SELECT c.channel INTO ch FROM tobu_data.channels c WHERE c.account = me;
    END IF;
    RETURN ch;
END
$$;

-- Shares one of the account's zones (made when missing) under a title; a zone already shared
-- keeps its share and title. Answers the share.
CREATE FUNCTION tobu.share_zone(p_zone text, p_title text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    zk record;
    zid bigint;
    n bigint;
BEGIN
    SELECT * INTO zk FROM tobu_data.zone_key(p_zone);
    IF zk.owner IS DISTINCT FROM me OR p_zone = '' THEN
        RAISE EXCEPTION 'only a folder zone of one''s own can be shared' USING ERRCODE = 'TB004';
    END IF;
    PERFORM tobu.ensure_zones(ARRAY[zk.name]);
    SELECT z.id INTO zid FROM tobu_data.zones z WHERE z.owner = me AND z.name = zk.name FOR UPDATE;
    IF NOT (SELECT z.shared FROM tobu_data.zones z WHERE z.id = zid) THEN
        n := tobu_data.next_change(zid);
        UPDATE tobu_data.zones SET shared = true, share_title = p_title, share_change = n WHERE id = zid;
        PERFORM tobu_data.notify_zones(ARRAY[zid]);
    END IF;
    RETURN tobu_data.share_info(zid);
END
$$;

-- The share of a zone the account can read, or none.
CREATE FUNCTION tobu.zone_share(p_zone text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT tobu_data.share_info(z.id)
      FROM tobu_data.zone_key(p_zone) zk
      JOIN tobu_data.zones z ON z.owner = zk.owner AND z.name = zk.name
     WHERE z.id = ANY (tobu_data.readable_zones()) AND tobu_data.me() IS NOT NULL
$$;

-- Locks a zone of the account's own that is shared, for a change of its share.
CREATE FUNCTION tobu_data.own_shared_zone(p_zone text) RETURNS bigint
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    zk record;
    z record;
BEGIN
    SELECT * INTO zk FROM tobu_data.zone_key(p_zone);
    SELECT * INTO z FROM tobu_data.zones WHERE owner = zk.owner AND name = zk.name FOR UPDATE;
    IF NOT FOUND OR z.owner <> session_user THEN
        RAISE EXCEPTION 'no zone % of one''s own', p_zone USING ERRCODE = 'TB001';
    END IF;
    IF NOT z.shared THEN
        RAISE EXCEPTION 'the zone % isn''t shared', p_zone USING ERRCODE = 'TB002';
    END IF;
    RETURN z.id;
END
$$;

-- The owner ends the share (every member loses the zone); a member leaves it.
CREATE FUNCTION tobu.end_share(p_zone text) RETURNS void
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
        UPDATE tobu_data.zones SET shared = false WHERE id = z.id;
    ELSE
        DELETE FROM tobu_data.members WHERE zone_id = z.id AND account = me;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'no zone %', p_zone USING ERRCODE = 'TB001';
        END IF;
    END IF;
    n := tobu_data.next_change(z.id);
    UPDATE tobu_data.zones SET share_change = n WHERE id = z.id;
END
$$;

-- The owner invites an account to a shared zone, or changes what a member may do.
CREATE FUNCTION tobu.invite(p_zone text, p_account text, p_can_write boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    zid bigint := tobu_data.own_shared_zone(p_zone);
    n bigint;
BEGIN
    IF p_account IS NULL OR p_account = me OR p_account !~ '^[a-z0-9][a-z0-9_.-]{0,62}$'
       OR NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = p_account)
       OR NOT pg_catalog.pg_has_role(p_account, 'tobu_users', 'MEMBER') THEN
        RAISE EXCEPTION 'there is no other account named %', p_account USING ERRCODE = 'TB003';
    END IF;
    n := tobu_data.next_change(zid);
    INSERT INTO tobu_data.members (zone_id, account, can_write, accepted, invited)
    VALUES (zid, p_account, coalesce(p_can_write, false), false, n)
    ON CONFLICT (zone_id, account) DO UPDATE SET can_write = excluded.can_write;
    UPDATE tobu_data.zones SET share_change = n WHERE id = zid;
    PERFORM tobu_data.notify_zones(ARRAY[zid]);
    RETURN tobu_data.share_info(zid);
END
$$;

-- The owner takes a member out of a shared zone.
CREATE FUNCTION tobu.remove_member(p_zone text, p_account text) RETURNS jsonb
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
    n := tobu_data.next_change(zid);
    UPDATE tobu_data.zones SET share_change = n WHERE id = zid;
    RETURN tobu_data.share_info(zid);
END
$$;

-- The shares the account was invited to and hasn't joined.
CREATE FUNCTION tobu.invitations()
RETURNS TABLE (owner text, zone_name text, title text, can_write boolean)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT z.owner, z.name, coalesce(z.share_title, 'Shared Folder'), m.can_write
      FROM tobu_data.members m JOIN tobu_data.zones z ON z.id = m.zone_id
     WHERE m.account = tobu_data.me() AND NOT m.accepted AND z.shared
     ORDER BY m.invited
$$;

-- The account joins a zone it was invited to; answers the zone as it now names it, and the title.
CREATE FUNCTION tobu.accept_share(p_owner text, p_zone_name text, OUT zone text, OUT title text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    z record;
    n bigint;
BEGIN
    SELECT * INTO z FROM tobu_data.zones WHERE owner = p_owner AND name = p_zone_name AND shared FOR UPDATE;
    IF NOT FOUND OR NOT EXISTS (SELECT FROM tobu_data.members m WHERE m.zone_id = z.id AND m.account = me) THEN
        RAISE EXCEPTION 'no share of % by % for this account', p_zone_name, p_owner USING ERRCODE = 'TB002';
    END IF;
    UPDATE tobu_data.members SET accepted = true WHERE zone_id = z.id AND account = me AND NOT accepted;
    IF FOUND THEN
        n := tobu_data.next_change(z.id);
        UPDATE tobu_data.zones SET share_change = n WHERE id = z.id;
        PERFORM tobu_data.notify_zones(ARRAY[z.id]);
    END IF;
    zone := tobu_data.zone_string(z.owner, z.name);
    title := coalesce(z.share_title, 'Shared Folder');
END
$$;

ALTER FUNCTION tobu_data.me() OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.zone_string(text, text) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.zone_key(text) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.field_from_wire(text, jsonb) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.bad_field(text, text) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.fields_from_wire(jsonb) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.fields_to_wire(tobu_data.field[]) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.author(text) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.share_fields(bigint) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.share_info(bigint) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.next_change(bigint) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.stored_instead(bigint, text) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.own_shared_zone(text) OWNER TO tobu_owner;
ALTER FUNCTION tobu.whoami() OWNER TO tobu_owner;
ALTER FUNCTION tobu.ensure_zones(text[]) OWNER TO tobu_owner;
ALTER FUNCTION tobu.send(jsonb, jsonb) OWNER TO tobu_owner;
ALTER FUNCTION tobu.fetch_changes(jsonb, integer, bigint) OWNER TO tobu_owner;
ALTER FUNCTION tobu.listen_channel() OWNER TO tobu_owner;
ALTER FUNCTION tobu.share_zone(text, text) OWNER TO tobu_owner;
ALTER FUNCTION tobu.zone_share(text) OWNER TO tobu_owner;
ALTER FUNCTION tobu.end_share(text) OWNER TO tobu_owner;
ALTER FUNCTION tobu.invite(text, text, boolean) OWNER TO tobu_owner;
ALTER FUNCTION tobu.remove_member(text, text) OWNER TO tobu_owner;
ALTER FUNCTION tobu.invitations() OWNER TO tobu_owner;
ALTER FUNCTION tobu.accept_share(text, text) OWNER TO tobu_owner;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA tobu_data FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA tobu FROM PUBLIC;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tobu_data TO tobu_owner;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tobu TO tobu_users;
