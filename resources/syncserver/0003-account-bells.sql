-- A NOTIFY wakes every backend of the database that listens, whatever channel it listens on, and
-- every device listened on a connection of its own: one save woke every connected device of every
-- account (49 ms of the server's CPU with 1,000 devices connected). The devices of an account now
-- wait on a bell of that account instead: an advisory lock that the relay, the one session that
-- listens, holds and lets go when the account's zones change. The lock manager wakes only those
-- who wait on that one lock, so a change costs the same however many other accounts' devices
-- wait, and a device's waiting and its calls share one connection.
--
-- A bell has a generation, and the relay holds the lock of the generation now. To ring it, the
-- relay takes the next generation's lock, makes that the generation (committed), then lets the
-- old lock go: whoever waited on it wakes and finds the generation moved. A device that finds
-- the lock free and the generation where it was knows no relay holds the bell; it then listens
-- on its account's channel as every device did before bells, and those notifications go on.
-- Lock keys are made from a secret of the server's, so no account can wait on, or hold, another
-- account's bell and learn when that account's zones change.

DO $roles$
BEGIN
    -- Owns the relay's functions: reads and moves every account's bell.
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'tobu_ringer') THEN
        CREATE ROLE tobu_ringer NOLOGIN BYPASSRLS;
    END IF;
    -- The role the relay's session takes; it may run the relay's functions and nothing else.
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'tobu_relay') THEN
        CREATE ROLE tobu_relay NOLOGIN;
    END IF;
END
$roles$;

CREATE SCHEMA tobu_relay AUTHORIZATION tobu_owner;
GRANT USAGE ON SCHEMA tobu_relay TO tobu_relay;
GRANT USAGE ON SCHEMA tobu_data TO tobu_ringer;

-- The server's secret for the bells' lock keys, and the relay's channel.
CREATE TABLE tobu_data.bell_secret (
    one boolean NOT NULL DEFAULT true PRIMARY KEY CHECK (one),
    secret text NOT NULL,
    channel text NOT NULL
);
INSERT INTO tobu_data.bell_secret (secret, channel)
VALUES (encode(sha256(convert_to(gen_random_uuid()::text || gen_random_uuid()::text, 'UTF8')), 'hex'),
        'tobu_relay_' || replace(gen_random_uuid()::text, '-', ''));

-- One bell per account that waits on one. Not logged: it changes at every change of the
-- account's zones, and after a crash a device that finds its bell made anew takes it as rung.
CREATE UNLOGGED TABLE tobu_data.bells (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    account text NOT NULL UNIQUE,
    gen bigint NOT NULL DEFAULT 0
);

ALTER TABLE tobu_data.bell_secret OWNER TO tobu_owner;
ALTER TABLE tobu_data.bells OWNER TO tobu_owner;
GRANT SELECT ON tobu_data.bell_secret, tobu_data.bells TO tobu_gate;
GRANT SELECT ON tobu_data.bell_secret TO tobu_ringer;
GRANT SELECT, UPDATE ON tobu_data.bells TO tobu_ringer;

ALTER TABLE tobu_data.bell_secret ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.bell_secret FORCE ROW LEVEL SECURITY;
CREATE POLICY bell_secret_read ON tobu_data.bell_secret FOR SELECT USING (true);
ALTER TABLE tobu_data.bells ENABLE ROW LEVEL SECURITY;
ALTER TABLE tobu_data.bells FORCE ROW LEVEL SECURITY;
CREATE POLICY bells_own ON tobu_data.bells FOR ALL
    USING (account = session_user) WITH CHECK (account = session_user);

-- The lock key of a bell's generation.
CREATE FUNCTION tobu_data.bell_key(p_id bigint, p_gen bigint) RETURNS bigint
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RETURN (SELECT ('x' || encode(substr(sha256(convert_to(s.secret || ':' || p_id || ':' || p_gen, 'UTF8')), 1, 8),
                                  'hex'))::bit(64)::bigint
              FROM tobu_data.bell_secret s);
END
$$;

-- The session's account's bell, made at its first use and then handed to the relay to hold.
CREATE FUNCTION tobu_data.my_bell(OUT id bigint, OUT gen bigint)
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me text := tobu_data.me();
BEGIN
    SELECT b.id, b.gen INTO id, gen FROM tobu_data.bells b WHERE b.account = me;
    IF NOT FOUND THEN
        INSERT INTO tobu_data.bells (account) VALUES (me) ON CONFLICT (account) DO NOTHING;
        SELECT b.id, b.gen INTO id, gen FROM tobu_data.bells b WHERE b.account = me;
        PERFORM pg_catalog.pg_notify((SELECT s.channel FROM tobu_data.bell_secret s), 'hold:' || id);
    END IF;
END
$$;

-- The account's bell as it is now: its generation, and whether a relay holds it.
CREATE FUNCTION tobu.bell(OUT gen bigint, OUT watched boolean)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    b record;
BEGIN
    SELECT * INTO b FROM tobu_data.my_bell();
    gen := b.gen;
    watched := NOT pg_catalog.pg_try_advisory_xact_lock_shared(tobu_data.bell_key(b.id, b.gen));
END
$$;

-- Waits until the account's bell moves past the generation given, for at most 100 seconds. Answers
--   rung       it moved (at once when it had moved already): gen is where it is now
--   quiet      the time passed
--   unwatched  no relay holds the bell: the caller listens on its channel instead
-- The wait holds no row and writes nothing; it ends with the statement, and a cancel ends it. Its
-- snapshot holds back what VACUUM may remove for as long as it waits, hence the bound; a wait
-- that ends costs the server about a millisecond (the error of the lock's timeout, caught), hence
-- not a shorter one. A device's statements may take 120 seconds.
CREATE FUNCTION tobu.await_bell(p_gen bigint, OUT state text, OUT gen bigint)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '100s' AS $$
DECLARE
    b record;
    k bigint;
BEGIN
    SELECT * INTO b FROM tobu_data.my_bell();
    gen := b.gen;
    IF b.gen IS DISTINCT FROM p_gen THEN
        state := 'rung';
        RETURN;
    END IF;
    k := tobu_data.bell_key(b.id, b.gen);
    IF NOT pg_catalog.pg_try_advisory_xact_lock_shared(k) THEN
        BEGIN
            PERFORM pg_catalog.pg_advisory_xact_lock_shared(k);
        EXCEPTION WHEN lock_not_available THEN
            state := 'quiet';
            RETURN;
        END;
    END IF;
    -- Let go, or never held: the relay moves the generation before it lets the old lock go.
    SELECT x.gen INTO gen FROM tobu_data.bells x WHERE x.id = b.id;
    IF gen IS DISTINCT FROM p_gen THEN
        state := 'rung';
    ELSE
        state := 'unwatched';
        -- A relay that runs and hasn't held it yet takes it.
        PERFORM pg_catalog.pg_notify((SELECT s.channel FROM tobu_data.bell_secret s), 'hold:' || b.id);
    END IF;
END
$$;

-- Tells the accounts that see one of the zones (owner, members, the invited) that it changed: the
-- relay rings their bells, and devices that listen on their channels hear it there. Delivered
-- when the change commits, not at all when it doesn't.
CREATE OR REPLACE FUNCTION tobu_data.notify_zones(p_zones bigint[]) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    accounts text[];
    relay text := (SELECT s.channel FROM tobu_data.bell_secret s);
    ids text;
BEGIN
    accounts := ARRAY(SELECT z.owner FROM tobu_data.zones z WHERE z.id = ANY (p_zones)
                      UNION
                      SELECT m.account FROM tobu_data.members m WHERE m.zone_id = ANY (p_zones));
    PERFORM pg_catalog.pg_notify(c.channel, '') FROM tobu_data.channels c WHERE c.account = ANY (accounts);
    -- A notification's text holds at most 8,000 bytes: 500 bells a time.
    FOR ids IN
        SELECT string_agg(p.id::text, ',' ORDER BY p.id)
          FROM (SELECT b.id, (row_number() OVER (ORDER BY b.id) - 1) / 500 AS part
                  FROM tobu_data.bells b WHERE b.account = ANY (accounts)) p
         GROUP BY p.part
    LOOP
        PERFORM pg_catalog.pg_notify(relay, 'ring:' || ids);
    END LOOP;
END
$$;

---------------------------------------------------------------------------------------------------
-- What the relay calls. Its locks are held by its session, so they go when it does and every
-- device then finds its bell unwatched.

-- Makes this session the database's relay and answers the channel to listen on; none while
-- another session is the relay.
CREATE FUNCTION tobu_relay.begin() RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT pg_catalog.pg_try_advisory_lock(tobu_data.bell_key(0, -1)) THEN
        RETURN NULL;
    END IF;
    RETURN (SELECT s.channel FROM tobu_data.bell_secret s);
END
$$;

-- Holds the bells named (every bell when none are) at their generations now; answers those it
-- now holds. The relay names only bells it doesn't hold: a lock taken twice would need letting
-- go twice.
CREATE FUNCTION tobu_relay.hold(p_ids bigint[]) RETURNS TABLE (id bigint, gen bigint)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '1s' AS $$
DECLARE
    b record;
BEGIN
    FOR b IN SELECT x.id, x.gen FROM tobu_data.bells x WHERE p_ids IS NULL OR x.id = ANY (p_ids) ORDER BY x.id LOOP
        BEGIN
            -- Waits out a device that looks at the bell at this moment.
            PERFORM pg_catalog.pg_advisory_lock(tobu_data.bell_key(b.id, b.gen));
            id := b.id;
            gen := b.gen;
            RETURN NEXT;
        EXCEPTION WHEN lock_not_available THEN
            NULL;
        END;
    END LOOP;
END
$$;

-- Moves each bell named, which the relay holds, to a next generation whose lock it holds first;
-- answers the generations to let go once this has committed.
CREATE FUNCTION tobu_relay.advance(p_ids bigint[]) RETURNS TABLE (id bigint, old_gen bigint)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    b record;
    n bigint;
BEGIN
    FOR b IN SELECT x.id, x.gen FROM tobu_data.bells x WHERE x.id = ANY (p_ids) ORDER BY x.id FOR UPDATE LOOP
        n := b.gen + 1;
        -- Only the relay knows the next key; a lock someone holds all the same is passed over.
        WHILE NOT pg_catalog.pg_try_advisory_lock(tobu_data.bell_key(b.id, n)) LOOP
            n := n + 1;
        END LOOP;
        UPDATE tobu_data.bells SET gen = n WHERE bells.id = b.id;
        id := b.id;
        old_gen := b.gen;
        RETURN NEXT;
    END LOOP;
END
$$;

-- Lets the old generations go: whoever waited on them wakes.
CREATE FUNCTION tobu_relay.let_go(p_ids bigint[], p_gens bigint[]) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM pg_catalog.pg_advisory_unlock(tobu_data.bell_key(x.id, x.gen)) FROM unnest(p_ids, p_gens) x(id, gen);
END
$$;

ALTER FUNCTION tobu_data.bell_key(bigint, bigint) OWNER TO tobu_owner;
ALTER FUNCTION tobu_data.my_bell() OWNER TO tobu_owner;
ALTER FUNCTION tobu.bell() OWNER TO tobu_owner;
ALTER FUNCTION tobu.await_bell(bigint) OWNER TO tobu_owner;
ALTER FUNCTION tobu_relay.begin() OWNER TO tobu_ringer;
ALTER FUNCTION tobu_relay.hold(bigint[]) OWNER TO tobu_ringer;
ALTER FUNCTION tobu_relay.advance(bigint[]) OWNER TO tobu_ringer;
ALTER FUNCTION tobu_relay.let_go(bigint[], bigint[]) OWNER TO tobu_ringer;

REVOKE ALL ON FUNCTION tobu_data.bell_key(bigint, bigint), tobu_data.my_bell(), tobu.bell(), tobu.await_bell(bigint),
    tobu_relay.begin(), tobu_relay.hold(bigint[]), tobu_relay.advance(bigint[]),
    tobu_relay.let_go(bigint[], bigint[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tobu_data.bell_key(bigint, bigint) TO tobu_owner, tobu_ringer;
GRANT EXECUTE ON FUNCTION tobu_data.my_bell() TO tobu_owner;
GRANT EXECUTE ON FUNCTION tobu.bell(), tobu.await_bell(bigint) TO tobu_users;
GRANT EXECUTE ON FUNCTION tobu_relay.begin(), tobu_relay.hold(bigint[]), tobu_relay.advance(bigint[]),
    tobu_relay.let_go(bigint[], bigint[]) TO tobu_relay;
