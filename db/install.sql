-- The first release's schema, schema version 0: the schema files in order.
-- db/load.sh runs it, in one transaction with schema_versao.sql, only on a
-- database without kolva.schema_versao (a new one, or one loaded before the
-- schema carried its version). These files stay as they were released
-- (db/migrations/BASELINE); a later change is a migration in db/migrations/.
\set ON_ERROR_STOP on
set client_min_messages = warning;

\ir public.sql
\ir kolva.sql
\ir kolva_fis.sql
\ir kolva_rh.sql
\ir kolva_ger.sql
\ir kolva_mat.sql
\ir kolva_ven.sql
\ir kolva_pcp.sql
