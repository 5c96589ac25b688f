-- A picture's record was named by the plain SHA-256 of its path, and the path holds its note's
-- title: the server could confirm a guessed title. Its devices now name it with a key made from
-- the zone's first content key, which every account that reads the zone holds. What still goes by
-- a plain name is sent again under the keyed one and the plain record is taken away, leaving no
-- tombstone behind: a tombstone would keep the name. Devices know a picture by its path, so none
-- of them needs to hear that the plain record went.

-- The zone's first key names its pictures, so a member is given every generation it lacks, not
-- only the latest: one invited after a key changed reads what was sealed before, too.
CREATE OR REPLACE FUNCTION tobu.content_keys_owed()
RETURNS TABLE (zone text, account text, public_key bytea, generation integer)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT tobu_data.zone_string(z.owner, z.name), m.account, a.public_key, k.generation
      FROM tobu_data.content_keys k
      JOIN tobu_data.zones z ON z.id = k.zone_id AND z.shared
      JOIN tobu_data.members m ON m.zone_id = z.id
      JOIN tobu_data.account_keys a ON a.account = m.account
     WHERE k.account = tobu_data.me() AND k.zone_id = ANY (tobu_data.owned_zones())
       AND NOT EXISTS (SELECT FROM tobu_data.content_keys h
                        WHERE h.zone_id = z.id AND h.account = m.account AND h.generation = k.generation)
     ORDER BY z.id, m.invited, k.generation
$$;

CREATE POLICY records_forget_plain_picture_names ON tobu_data.records FOR DELETE
    USING (zone_id = ANY ((SELECT tobu_data.writable_zones())::bigint[]) AND type = 'Attachment'
           AND name ~ '^Attachment:[0-9a-f]{40}$');

-- Pictures of zones the account may write that still go by a plain name: at most p_limit of them
-- after the first p_skip, with their fields.
CREATE FUNCTION tobu.plain_picture_names(p_limit integer, p_skip integer)
RETURNS TABLE (zone text, name text, change_tag text, fields text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT tobu_data.zone_string(z.owner, z.name), r.name, 't' || r.change_no, tobu_data.fields_to_wire(r.fields)
      FROM tobu_data.records r JOIN tobu_data.zones z ON z.id = r.zone_id
     WHERE r.zone_id = ANY (tobu_data.writable_zones()) AND NOT r.deleted AND r.type = 'Attachment'
       AND r.name ~ '^Attachment:[0-9a-f]{40}$'
     ORDER BY r.zone_id, r.name
     OFFSET greatest(p_skip, 0) LIMIT greatest(p_limit, 1)
$$;

-- Takes away a picture's plain-named record once it went up again under its keyed name, unless it
-- changed since it was read (its change tag). Answers whether it went.
CREATE FUNCTION tobu.forget_plain_picture_name(p_zone text, p_name text, p_change_tag text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    zk record;
    zid bigint;
BEGIN
    PERFORM tobu_data.me();
    IF p_name !~ '^Attachment:[0-9a-f]{40}$' THEN
        RETURN false;
    END IF;
    SELECT * INTO zk FROM tobu_data.zone_key(p_zone);
    SELECT z.id INTO zid FROM tobu_data.zones z
     WHERE z.owner = zk.owner AND z.name = zk.name AND z.id = ANY (tobu_data.writable_zones()) FOR UPDATE;
    IF zid IS NULL THEN
        RETURN false;
    END IF;
    DELETE FROM tobu_data.records r
     WHERE r.zone_id = zid AND r.name = p_name AND r.type = 'Attachment' AND NOT r.deleted
       AND 't' || r.change_no = p_change_tag;
    RETURN FOUND;
END
$$;

ALTER FUNCTION tobu.plain_picture_names(integer, integer) OWNER TO tobu_owner;
ALTER FUNCTION tobu.forget_plain_picture_name(text, text, text) OWNER TO tobu_owner;
REVOKE ALL ON FUNCTION tobu.plain_picture_names(integer, integer) FROM PUBLIC;
REVOKE ALL ON FUNCTION tobu.forget_plain_picture_name(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tobu.plain_picture_names(integer, integer) TO tobu_users;
GRANT EXECUTE ON FUNCTION tobu.forget_plain_picture_name(text, text, text) TO tobu_users;

-- Sealed values make up most of what fetches hand out. Their Base64 needs no escaping, so the
-- fields' JSON is written as text rather than through jsonb, whose output escapes every
-- character; their line breaks go with replace(), a quarter of the time translate() took.
CREATE OR REPLACE FUNCTION tobu_data.fields_to_wire(p_fields tobu_data.field[]) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT '{' || coalesce(string_agg(to_json(f.name)::text || ':["' || f.kind::text || '",' || CASE f.kind
               WHEN 'x' THEN coalesce('"' || replace(encode(f.x, 'base64'), E'\n', '') || '"', 'null')
               WHEN 'e' THEN coalesce('"' || replace(encode(f.x, 'base64'), E'\n', '') || '"', 'null')
               ELSE coalesce(to_json(CASE f.kind
                   WHEN 's' THEN f.s
                   WHEN 'i' THEN f.i::text
                   WHEN 'd' THEN f.d::text
                   WHEN 'b' THEN CASE WHEN f.b THEN '1' ELSE '0' END
                   WHEN 't' THEN (extract(epoch FROM f.t) * 1000)::bigint::text
               END)::text, 'null')
           END || ']', ',' ORDER BY f.name), '') || '}'
      FROM unnest(p_fields) f
$$;
