-- Creates or brings up to date the whole host database. Safe to run again.
--   psql -X -f db/install.sql
\set ON_ERROR_STOP on
set client_min_messages = warning;

begin;
\ir public.sql
\ir kolva.sql
\ir kolva_fis.sql
\ir kolva_rh.sql
\ir kolva_ger.sql
\ir kolva_mat.sql
\ir kolva_ven.sql
\ir kolva_pcp.sql
\ir grants.sql
do $$ begin perform kolva.limpa_sessoes_encerradas(); end $$;
commit;
