-- The server's owner can wipe an account's data (tobu sync-server wipe): the account's zones go
-- with their records, shares and keys, and so do its own key pair and the keys others gave it,
-- which open nothing once its key pair is gone. Its memberships in other people's shares stay:
-- they are the owners' to end, and an owner's devices give the account the keys again once it
-- publishes new ones. The wipe is recorded, so that the account's devices, whose tokens still
-- name the zones that went, learn that the data was wiped rather than a zone lost, and stop
-- syncing instead of uploading everything again on their own.

CREATE TABLE tobu_data.wipes (
    account text PRIMARY KEY,
    -- Every change handed out before the wipe has a lower number; the latest wipe only.
    change_no bigint NOT NULL,
    wiped_at timestamptz NOT NULL
);
ALTER TABLE tobu_data.wipes OWNER TO tobu_owner;
ALTER TABLE tobu_data.wipes ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.wipes FORCE ROW LEVEL SECURITY;
CREATE POLICY wipes_own ON tobu_data.wipes FOR SELECT USING (account = session_user);

-- Whether the account's data was wiped after the fetch that handed out the token (with no token:
-- whether it ever was). A token of another server or account says nothing of this one's wipes.
CREATE FUNCTION tobu.wiped_since(p_token jsonb) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
    wiped bigint;
    own jsonb;
BEGIN
    SELECT w.change_no INTO wiped FROM tobu_data.wipes w WHERE w.account = me;
    IF wiped IS NULL THEN
        RETURN false;
    END IF;
    IF p_token IS NULL THEN
        RETURN true;
    END IF;
    IF p_token #>> '{privateState,server}' IS DISTINCT FROM (SELECT s.id::text FROM tobu_data.server s)
       OR p_token #>> '{privateState,account}' IS DISTINCT FROM me THEN
        RETURN false;
    END IF;
    -- The account's own zones as the token knew them: every one that stood at the wipe went, and
    -- one made since has only changes numbered after it.
    own := p_token #> '{privateState,zones}';
    IF jsonb_typeof(own) IS DISTINCT FROM 'object' THEN
        RETURN false;
    END IF;
    RETURN EXISTS (SELECT FROM jsonb_each(own) g
                    WHERE jsonb_typeof(g.value -> 0) = 'number' AND (g.value ->> 0)::numeric < wiped);
END
$$;

---------------------------------------------------------------------------------------------------
-- What the server's owner runs as its superuser, which passes row-level security; nobody else
-- may use the schema.
CREATE SCHEMA tobu_admin AUTHORIZATION tobu_owner;
REVOKE ALL ON SCHEMA tobu_admin FROM PUBLIC;

-- Whether a role is an account of the server: it logs in, isn't the superuser, and is a member
-- of the accounts' group as recorded (to pg_has_role a superuser is a member of every role).
CREATE FUNCTION tobu_admin.is_account(p_account text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT FROM pg_catalog.pg_roles r
                    WHERE r.rolname = p_account AND r.rolcanlogin AND NOT r.rolsuper
                      AND EXISTS (SELECT FROM pg_catalog.pg_auth_members m
                                    JOIN pg_catalog.pg_roles g ON g.oid = m.roleid
                                   WHERE m.member = r.oid AND g.rolname = 'tobu_users'))
$$;

-- What a wipe of the account would remove: its zones, the records in them that stand, and the
-- keys (its key pair, its zones' keys and the keys others gave it).
CREATE FUNCTION tobu_admin.account_data(p_account text, OUT zones bigint, OUT records bigint, OUT keys bigint)
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    WITH own AS (SELECT z.id FROM tobu_data.zones z WHERE z.owner = p_account)
    SELECT (SELECT count(*) FROM own),
           (SELECT count(*) FROM tobu_data.records r WHERE r.zone_id IN (SELECT id FROM own) AND NOT r.deleted),
           (SELECT count(*) FROM tobu_data.account_keys k WHERE k.account = p_account)
           + (SELECT count(*) FROM tobu_data.content_keys k
               WHERE k.account = p_account OR k.zone_id IN (SELECT id FROM own))
$$;

-- Wipes the account's data and records the wipe; answers what it removed.
CREATE FUNCTION tobu_admin.wipe_account(p_account text, OUT zones bigint, OUT records bigint, OUT keys bigint)
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    wiped bigint;
    ids bigint[];
    n bigint;
BEGIN
    IF NOT coalesce(tobu_admin.is_account(p_account), false) THEN
        RAISE EXCEPTION 'there is no account named %', p_account USING ERRCODE = 'TB003';
    END IF;
    -- Numbered before the zones are locked: a change a send numbered while it held one of them
    -- goes with its zone, and a zone made after the wipe has only later numbers.
    wiped := nextval('tobu_data.change_numbers');
    SELECT coalesce(array_agg(s.id ORDER BY s.id), '{}') INTO ids
      FROM (SELECT z.id FROM tobu_data.zones z WHERE z.owner = p_account ORDER BY z.id FOR UPDATE) s;
    -- Told before the zones go, so that the members of its shares hear that they lost them too.
    PERFORM tobu_data.notify_zones(ids);
    zones := cardinality(ids);
    SELECT count(*) INTO records FROM tobu_data.records r WHERE r.zone_id = ANY (ids) AND NOT r.deleted;
    DELETE FROM tobu_data.content_keys k WHERE k.account = p_account OR k.zone_id = ANY (ids);
    GET DIAGNOSTICS keys = ROW_COUNT;
    DELETE FROM tobu_data.account_keys k WHERE k.account = p_account;
    GET DIAGNOSTICS n = ROW_COUNT;
    keys := keys + n;
    -- Their records and members go with them.
    DELETE FROM tobu_data.zones z WHERE z.id = ANY (ids);
    INSERT INTO tobu_data.wipes (account, change_no, wiped_at) VALUES (p_account, wiped, now())
    ON CONFLICT (account) DO UPDATE SET change_no = excluded.change_no, wiped_at = excluded.wiped_at;
END
$$;

ALTER FUNCTION tobu.wiped_since(jsonb) OWNER TO tobu_owner;
ALTER FUNCTION tobu_admin.is_account(text) OWNER TO tobu_owner;
ALTER FUNCTION tobu_admin.account_data(text) OWNER TO tobu_owner;
ALTER FUNCTION tobu_admin.wipe_account(text) OWNER TO tobu_owner;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA tobu_admin FROM PUBLIC;
REVOKE ALL ON FUNCTION tobu.wiped_since(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tobu.wiped_since(jsonb) TO tobu_users;
